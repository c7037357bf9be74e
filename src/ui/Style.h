#pragma once

#include "common/Marks.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>

#include <functional>

class QPushButton;
class QWidget;

// Fonts, colours and symbols of every window, in one place. Each colour is read from the palette
// or chosen to suit its lightness, so a dark desktop theme works everywhere, also after a change.
class QAbstractButton;

namespace zelvo {

// Text styles, sized relative to the desktop's body font as they are to a 13-point body.
enum class TextStyle
{
    sheetTitle, // 20: a sheet's title, and the component status symbols beside it
    title2,     // 17: the connection state
    title3,     // 15: the connection's duration
    large,      // 14: the main buttons
    headline,   // 13, bold
    body,       // 13
    callout,    // 12
    caption,    // 11
    caption2    // 10
};
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// The desktop's own fonts at the size of small print (the About panel, the logs).
QFont smallSystemFont();
QFont smallMonospacedFont();

bool isDark(const QPalette &palette);

// Dimmed text, opaque so that it also reads well on a list's background and on the card.
QColor secondaryTextColor(const QPalette &palette);
// Thin lines between the rows of a list on the base colour.
QColor separatorColor(const QPalette &palette);
// The card behind the connection state, and its outline.
QColor cardColor(const QPalette &palette);
QColor cardOutlineColor(const QPalette &palette);

// A tone's colour (common/Marks.h), in a lighter variant on dark palettes, so that it keeps its
// contrast there.
QColor toneColor(Tone tone, const QPalette &palette);

// Contrast ratios (1 to 21, as readability guidelines measure them): what text needs, and what a
// symbol that carries meaning needs against what it sits on.
constexpr double textContrast = 4.5;
constexpr double symbolContrast = 3.0;
double contrastRatio(const QColor &a, const QColor &b);
// A tone as the colour of text: as dark (light on dark palettes) as it takes to read on the
// window, a list and the card.
QColor toneTextColor(Tone tone, const QPalette &palette);
// The state dot's colour, which stands out from the card.
QColor stateDotColor(Tone tone, const QPalette &palette);
// A filled button's colour: the accent, or the critical tone, with the text readable on it.
QColor filledButtonColor(bool critical, const QPalette &palette);

// Gives a label's text a colour of the palette it sits in and keeps it there when the theme
// changes. `primary` is the palette's own text colour.
enum class TextTone
{
    primary,
    secondary,
    critical
};
void setTextTone(QWidget *widget, TextTone tone);
inline void useSecondaryText(QWidget *widget)
{
    setTextTone(widget, TextTone::secondary);
}

// A stable name for the symbol ("eye.slash"), kept on widgets for tests and tools.
QString symbolName(Symbol symbol);
// Drawn here so that they look the same under every icon theme, or none, and cost no theme lookup.
QIcon symbolIcon(Symbol symbol, const QColor &color, int size);
// In the colours of `role`: the active one, and for a disabled widget the disabled one.
QIcon symbolIcon(Symbol symbol, const QPalette &palette, QPalette::ColorRole role, int size);

// A filled button with a symbol: filledButtonColor under the palette's highlighted text, drawn
// flat. Only while enabled: a disabled button keeps the palette's disabled colours
// and looks it. `palette` is the one around the button, so a theme change can pass the new one.
void setFilled(QPushButton *button, const QPalette &palette, bool critical, Symbol symbol);

// Fixes the widget's width and sets its height to what its layout needs at that width. A window
// stays inside its screen: where it would be taller, it is made wider as far as the screen allows,
// so its wrapped texts take fewer lines, then the gaps of a column layout narrow (to half at most),
// and only then is it cut to the screen's height.
void fitHeightToWidth(QWidget *widget, int width);

// Return and keypad Enter press the focused button as Space does: outside a dialog a push button
// takes only Space, and a keyboard user's Return would do nothing.
void pressOnReturn(QAbstractButton *button);

// An icon that `make` makes when it is first drawn, measured or asked for its sizes, and that is
// then the same in every way: for an icon made at once but perhaps never shown, or shown later.
QIcon deferredIcon(std::function<QIcon()> make);

// Makes the application's style the platform's own, except that the style's icons a window makes
// at once but shows only in rare cases (a menu bar's overflow button) are read when first drawn:
// the first image file read loads every image plug-in. Called once, before the first window.
void installApplicationStyle();

} // namespace zelvo
