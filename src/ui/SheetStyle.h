#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

class QPalette;
class QWidget;

// What the sheets share: the desktop's fonts in the text styles the sheets name, the secondary
// text colour, the small symbols they show, and a height that follows the content.
namespace zelvo {

enum class TextStyle
{
    title3,
    headline,
    body,
    callout,
    caption,
    caption2
};
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// Dimmed text, opaque so that it also reads well on the list's background.
QColor secondaryTextColor(const QPalette &palette);
void useSecondaryText(QWidget *widget);

// The colours of the component states.
QColor systemGreen();
QColor systemRed();
QColor systemOrange();

enum class Symbol
{
    eye,
    eyeSlash,
    lockFill,
    checkmarkCircleFill,
    xmarkCircleFill,
    circleDashed,
    minusCircle
};
// The symbol's name as the design calls it ("eye.slash"), kept on widgets for tests and tools.
QString symbolName(Symbol symbol);
// Drawn here so that they look the same under every icon theme, or none.
QIcon symbolIcon(Symbol symbol, const QColor &color, int size);

// Fixes the widget's width and sets its height to what its layout needs at that width.
void fitHeightToWidth(QWidget *widget, int width);

} // namespace zelvo
