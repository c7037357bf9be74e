#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QWidget;

// Keeps a window inside its screen's available area, at any scale factor: its content may ask
// for more than a small screen has (the log pane at twice the scale), and a window taller than
// the screen hides its own buttons and title bar.
//
// A resizable window's minimum is still what its layout needs, as far as the screen allows; past
// that the content is squeezed, never the window grown. A sheet of a fixed width is as tall as its
// content at that width; where that is taller than the screen it takes more of the screen's width,
// so that its texts wrap into fewer lines, then narrows its gaps, and only past that is it cut.
//
// A window is first placed by the window manager: before its frame is there, the program knows
// neither its frame's size nor what the window manager keeps free (a panel along the top), and a
// position of its own would put the title bar under that panel. A window closed and opened again
// comes back where it was, where that is still inside the screen.
class ScreenFit : public QObject
{
    Q_OBJECT

public:
    // Watches the resizable `window`, which owns this object; its layout's constraint is taken over.
    explicit ScreenFit(QWidget *window);
    // Watches `window`, sized by its content at `width` as zelvo::fitHeightToWidth does.
    ScreenFit(QWidget *window, int width);

    // The room the window has: its screen's available area less its frame.
    static QSize room(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Bounds the window's sizes by the room it has.
    void fit();
    // Brings the visible window inside its screen, where its program may place it.
    void place();
    void schedulePlace();
    // Whether the window has a place on the screen: framed by the window manager, or moved (where
    // nothing frames windows).
    bool placed() const;
    // Fits and places the shown window again once the window manager has framed it.
    void waitForFrame();
    // Notes where the shown window's frame is, while it has a place.
    void remember();
    // Before the window is shown again: where it was when it was closed.
    void restore();

    QWidget *m_window;
    int m_width = 0; // 0: resizable
    bool m_placeScheduled = false;
    bool m_shown = false;
    bool m_moved = false;
    int m_framingWaits = 0;
    int m_placeTries = 0;
    // A move of our own whose outcome the next Move event tells.
    bool m_answerDue = false;
    // Where the frame's corner was last seen while shown, and the screen it was on.
    std::optional<QPoint> m_closedAt;
    QMargins m_closedMargins;
    QString m_closedOn;
};
