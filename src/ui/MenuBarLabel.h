#pragma once

#include "tunnel/VPNController.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The tray item's label: a short emoji text that shows the connection state at a glance, and its
// drawing as the tray icon.
class MenuBarLabel
{
    Q_DECLARE_TR_FUNCTIONS(MenuBarLabel)

public:
    static QString text(VPNController::State state);

    // The sizes trays ask for, in logical pixels.
    static constexpr int iconSizes[] = {16, 22, 24, 32, 48};

    // Draws a label text into a square of `size` logical pixels at the given device pixel ratio:
    // its first character fills the square, a second one sits as a badge in the lower right.
    static QPixmap pixmap(const QString &labelText, int size, qreal devicePixelRatio = 1.0);
    // The label of `state` at every size of iconSizes, at 1x, 2x and `devicePixelRatio`.
    static QIcon icon(VPNController::State state, qreal devicePixelRatio = 1.0);
};
