#include "ui/Style.h"

#include "ui/ScreenFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace zelvo {

namespace {

qreal bodyPointSize()
{
    // pointSizeF() is -1 for a font whose size was set in pixels; 10 stands in then, so the
    // scaling always has a positive base.
    const qreal body = QApplication::font().pointSizeF();
    return body > 0 ? body : 10;
}

// Points at a 13-point body, the size the layout was drawn for.
qreal designPoints(TextStyle style)
{
    switch (style) {
    case TextStyle::sheetTitle:
        return 20;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::large:
        return 14;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
        return 11;
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

// Desktops rarely name a small size, so take the usual ratio of small to body text (11 to 13),
// never below what stays readable.
qreal smallPointSize()
{
    const qreal body = QApplication::font().pointSizeF();
    const qreal theme = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
    // Without a body size there is no ratio to take, so the theme's small size counts, but at
    // least 8; an unset theme size of -1 gives 8 as well.
    if (body <= 0)
        return std::max(theme, 8.0);
    if (theme > 0 && theme < body)
        return theme;
    // Reached when the theme names no size below the body's. A body of 13 gives 11, one of 10
    // gives about 8.5, and one of 9 would give 7.6 and is raised to 8.
    return std::max(body * 11.0 / 13.0, 8.0);
}

// Mixes per channel: an amount of 1 gives `front`, 0 gives `back`. Black over white at 0.6 becomes
// a grey of 102. Alpha is not carried over, so the result is opaque.
QColor blend(const QColor &front, const QColor &back, qreal amount)
{
    return QColor::fromRgbF(float(front.redF() * amount + back.redF() * (1 - amount)),
                            float(front.greenF() * amount + back.greenF() * (1 - amount)),
                            float(front.blueF() * amount + back.blueF() * (1 - amount)));
}

double relativeLuminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The least contrast `color` has against any of `backgrounds`.
double leastContrast(const QColor &color, std::initializer_list<QColor> backgrounds)
{
    double least = 21;
    for (const QColor &back : backgrounds)
        least = std::min(least, contrastRatio(color, back));
    return least;
}

// `color`, moved towards `towards` just as far as it takes to reach `ratio` against every background;
// the hue stays as long as it can.
QColor readable(const QColor &color, const QColor &towards, std::initializer_list<QColor> backgrounds,
                double ratio)
{
    if (leastContrast(color, backgrounds) >= ratio)
        return color;
    for (int step = 1; step <= 40; ++step) {
        const QColor moved = blend(towards, color, step / 40.0);
        if (leastContrast(moved, backgrounds) >= ratio)
            return moved;
    }
    return towards;
}

// Black or white, whichever is further from the backgrounds.
QColor extremeAgainst(const QColor &background)
{
    return contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QFont textFont(TextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // With a 10-point body a sheet title gets 10 * 20 / 13, about 15.4 points; the floor of 7
    // takes effect only with very small body fonts.
    font.setPointSizeF(std::max(bodyPointSize() * designPoints(style) / 13.0, 7.0));
    // A headline asked for in normal weight turns bold; another weight passed for it is kept.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight);
    return font;
}

QFont smallSystemFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(smallPointSize());
    return font;
}

QFont smallMonospacedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Normal);
    // The same size as smallSystemFont(), so both can stand side by side; the system's fixed font
    // may come with another.
    font.setPointSizeF(smallPointSize());
    return font;
}

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so the window colour's half decides, whatever the theme calls
    // itself.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor secondaryTextColor(const QPalette &palette)
{
    // Dimmed, but never below what small print needs on the window, a list or the card.
    const QColor text = palette.color(QPalette::WindowText);
    return readable(blend(text, palette.color(QPalette::Window), 0.6), text,
                    {palette.color(QPalette::Window), palette.color(QPalette::Base), cardColor(palette)},
                    textContrast);
}

QColor separatorColor(const QPalette &palette)
{
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Base), 0.18);
}

QColor cardColor(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    // lighter() and darker() take percentages: a dark window grey of 40 becomes 50, a light one of
    // 240 about 230. The card thus stands out from the window in both kinds of theme.
    return isDark(palette) ? window.lighter(125) : window.darker(104);
}

QColor cardOutlineColor(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    // Steps further from the window colour than the card does, in the same direction, so the
    // outline shows against both: a window grey of 40 gives a card of 50 and an outline of 64.
    return isDark(palette) ? window.lighter(160) : window.darker(118);
}

QColor toneColor(Tone tone, const QPalette &palette)
{
    const bool dark = isDark(palette);
    switch (tone) {
    case Tone::neutral:
        return dark ? QColor(0x98, 0x98, 0x9d) : QColor(0x8e, 0x8e, 0x93);
    case Tone::positive:
        return dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x34, 0xc7, 0x59);
    case Tone::caution:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
    case Tone::critical:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xd7, 0x26, 0x1e);
    }
    return palette.color(QPalette::WindowText);
}

QColor toneTextColor(Tone tone, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    return readable(toneColor(tone, palette), text,
                    {palette.color(QPalette::Window), palette.color(QPalette::Base), cardColor(palette)},
                    textContrast);
}

QColor stateDotColor(Tone tone, const QPalette &palette)
{
    const QColor card = cardColor(palette);
    return readable(toneColor(tone, palette), extremeAgainst(card), {card}, symbolContrast);
}

QColor filledButtonColor(bool critical, const QPalette &palette)
{
    const QColor fill = critical ? toneColor(Tone::critical, palette) : palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::HighlightedText);
    // Moved away from the text: darker under white, lighter under a theme's dark text.
    return readable(fill, extremeAgainst(text), {text}, textContrast);
}

namespace {

// Keeps a widget's text in its tone against its parent's colours, also after the theme changes.
class TextToneKeeper final : public QObject
{
public:
    // The widget is the keeper's parent and deletes it. The object name is what setTextTone()
    // finds it by later.
    TextToneKeeper(QWidget *widget, TextTone tone) : QObject(widget), m_tone(tone)
    {
        setObjectName(QStringLiteral("zelvoTextTone"));
        widget->installEventFilter(this);
    }

    // Stores the tone without repainting anything; apply() has to follow.
    void setTone(TextTone tone) { m_tone = tone; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Setting the same palette again sends no further event, so this settles at once.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            apply(static_cast<QWidget *>(watched));
        // The event is only observed, so the widget still handles it itself.
        return false;
    }

    void apply(QWidget *widget) const
    {
        const QWidget *parent = widget->parentWidget();
        const QPalette around = parent ? parent->palette() : QApplication::palette(widget);
        QColor color = around.color(QPalette::WindowText);
        if (m_tone == TextTone::secondary)
            color = secondaryTextColor(around);
        else if (m_tone == TextTone::critical)
            color = toneTextColor(Tone::critical, around);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        widget->setPalette(palette);
    }

private:
    TextTone m_tone;
};

} // namespace

void setTextTone(QWidget *widget, TextTone tone)
{
    // One keeper per widget is reused, since two filters with different tones would keep
    // overwriting each other. The class has no Q_OBJECT, so the name does the matching: no other
    // direct child may carry it.
    auto *keeper =
        widget->findChild<TextToneKeeper *>(QStringLiteral("zelvoTextTone"), Qt::FindDirectChildrenOnly);
    if (keeper)
        keeper->setTone(tone);
    else
        keeper = new TextToneKeeper(widget, tone);
    // Called directly because a changed tone sends no event that would lead the filter to it.
    keeper->apply(widget);
}

namespace {

// Draws a filled button's bevel as one flat colour: styles lighten and shade a button's colour
// in a gradient of their own, which takes the text's contrast with it. The rest is the style's.
class FilledButtonStyle final : public QProxyStyle
{
public:
    FilledButtonStyle() { setObjectName(QStringLiteral("zelvoFilledButtonStyle")); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_PanelButtonCommand || !(option->state & State_Enabled)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QColor text = option->palette.color(QPalette::ButtonText);
        QColor fill = option->palette.color(QPalette::Button);
        // Pressed, the fill moves further from the text, never closer.
        if (option->state & (State_Sunken | State_On))
            fill = text.lightness() >= 128 ? fill.darker(115) : fill.lighter(115);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        const QRectF bevel = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(bevel, 4, 4);
        // The style's focus ring went with its bevel: a ring in the text's colour inside the edge.
        if (option->state & State_HasFocus) {
            painter->setPen(QPen(text, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(bevel.adjusted(2, 2, -2, -2), 3, 3);
        }
        painter->restore();
    }
};

} // namespace

void setFilled(QPushButton *button, const QPalette &palette, bool critical, Symbol symbol)
{
    if (!dynamic_cast<FilledButtonStyle *>(button->style())) {
        auto *style = new FilledButtonStyle;
        style->setParent(button);
        button->setStyle(style);
    }
    const QColor fill = filledButtonColor(critical, palette);
    const QColor text = palette.color(QPalette::HighlightedText);
    // Only these roles are the button's own; the rest, the disabled colours among them, follow the
    // window's palette.
    QPalette filled;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        filled.setColor(group, QPalette::Button, fill);
        filled.setColor(group, QPalette::ButtonText, text);
    }
    button->setPalette(filled);
    // Drawn from `palette` rather than the button's own, which may still wait for the new theme.
    QPalette symbolColours = palette;
    symbolColours.setColor(QPalette::Active, QPalette::ButtonText, text);
    button->setIcon(symbolIcon(symbol, symbolColours, QPalette::ButtonText, button->iconSize().width()));
}

QString symbolName(Symbol symbol)
{
    switch (symbol) {
    case Symbol::eye:
        return QStringLiteral("eye");
    case Symbol::eyeSlash:
        return QStringLiteral("eye.slash");
    case Symbol::lockFill:
        return QStringLiteral("lock.fill");
    case Symbol::checkmarkCircleFill:
        return QStringLiteral("checkmark.circle.fill");
    case Symbol::xmarkCircleFill:
        return QStringLiteral("xmark.circle.fill");
    case Symbol::circleDashed:
        return QStringLiteral("circle.dashed");
    case Symbol::minusCircle:
        return QStringLiteral("minus.circle");
    case Symbol::power:
        return QStringLiteral("power");
    case Symbol::stopCircle:
        return QStringLiteral("stop.circle");
    case Symbol::gearshape:
        return QStringLiteral("gearshape");
    }
    return {};
}

namespace {

// Draws the symbol in a square of side s; `background` is what it sits on.
void drawSymbol(QPainter &p, Symbol symbol, const QColor &color, const QColor &background, qreal s)
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal line = std::max(1.0, s / 12);
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The button symbols have a heavier line, to sit beside the button's large text.
    const QPen bold(color, std::max(1.5, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Inset by a full line width, so that the stroke, which reaches half a line beyond the circle,
    // is not clipped at the pixmap's edge.
    const QRectF circle(line, line, s - 2 * line, s - 2 * line);
    switch (symbol) {
    case Symbol::eye:
    case Symbol::eyeSlash: {
        QPainterPath outline;
        const qreal mid = s / 2;
        outline.moveTo(line, mid);
        // A quadratic curve rises only half way to its control point, so the lids reach 0.31 of
        // the side above and below the middle.
        outline.quadTo(mid, mid - s * 0.62, s - line, mid);
        outline.quadTo(mid, mid + s * 0.62, line, mid);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(mid, mid), s * 0.16, s * 0.16);
        // The gap is three lines wide and the stroke one, which leaves one line of background on
        // either side. The gap has to be painted first or it would cover the stroke.
        if (symbol == Symbol::eyeSlash) {
            // A gap in the background colour under the stroke keeps the slash readable.
            p.setPen(QPen(background, line * 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.18, s * 0.12), QPointF(s * 0.82, s * 0.88));
            p.setPen(pen);
            p.drawLine(QPointF(s * 0.18, s * 0.12), QPointF(s * 0.82, s * 0.88));
        }
        break;
    }
    case Symbol::lockFill: {
        p.setPen(QPen(color, s * 0.12, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        const QRectF shackle(s * 0.3, s * 0.1, s * 0.4, s * 0.5);
        p.drawArc(shackle, 0, 180 * 16);
        // The arc's ends lie at 0.35 of the side and the body starts at 0.45. The legs run on to
        // 0.5, so the flat caps end behind the body and no slit shows.
        p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), s * 0.5));
        p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), s * 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.45, s * 0.64, s * 0.48), s * 0.08, s * 0.08);
        break;
    }
    case Symbol::checkmarkCircleFill:
    case Symbol::xmarkCircleFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(circle);
        // White reads on the tone's fill in light and dark themes alike.
        p.setPen(QPen(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (symbol == Symbol::checkmarkCircleFill) {
            QPainterPath tick;
            tick.moveTo(s * 0.3, s * 0.52);
            tick.lineTo(s * 0.44, s * 0.66);
            tick.lineTo(s * 0.7, s * 0.36);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
            p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
        }
        break;
    }
    case Symbol::circleDashed: {
        QPen dashed = pen;
        // Round caps would lengthen each dash by half a pen width at both ends and eat up most of
        // the gap. The pattern counts in pen widths: 2.2 drawn, 1.6 left out.
        dashed.setCapStyle(Qt::FlatCap);
        dashed.setDashPattern({2.2, 1.6});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        break;
    }
    case Symbol::minusCircle:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        p.drawLine(QPointF(s * 0.3, s / 2), QPointF(s * 0.7, s / 2));
        break;
    case Symbol::power:
        p.setPen(bold);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(s * 0.18, s * 0.2, s * 0.64, s * 0.64), 120 * 16, -240 * 16);
        p.drawLine(QPointF(s / 2, s * 0.1), QPointF(s / 2, s * 0.48));
        break;
    case Symbol::stopCircle:
        p.setPen(bold);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(s * 0.36, s * 0.36, s * 0.28, s * 0.28), s * 0.04, s * 0.04);
        break;
    case Symbol::gearshape: {
        const QPointF centre(s / 2, s / 2);
        const qreal outer = s * 0.42, inner = s * 0.3;
        const int teeth = 8;
        QPainterPath path;
        // Each tooth takes four points, two on the outer radius and two on the inner, 32 in all at
        // steps of 11.25 degrees. The half step back puts the first two at -5.6 and +5.6 degrees,
        // which centres a tooth on the horizontal axis.
        for (int i = 0; i < teeth * 4; ++i) {
            const qreal angle = (i - 0.5) * M_PI / (teeth * 2);
            const qreal radius = (i % 4 < 2) ? outer : inner;
            const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
        p.setPen(bold);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.drawEllipse(centre, s * 0.11, s * 0.11);
        break;
    }
    }
}

void addSymbol(QIcon &icon, Symbol symbol, const QColor &color, const QColor &background, int size,
               QIcon::Mode mode)
{
    // One pixmap each for normal and double-density screens. With the ratio set before painting
    // starts, drawSymbol() works in the same logical size for both.
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawSymbol(painter, symbol, color, background, size);
        // Painting has to end before the icon takes the pixmap.
        painter.end();
        icon.addPixmap(pixmap, mode);
    }
}

} // namespace

QIcon symbolIcon(Symbol symbol, const QColor &color, int size)
{
    QIcon icon;
    // Only the normal mode is supplied, so the disabled look is left to Qt; the palette overload
    // below draws its own.
    addSymbol(icon, symbol, color, QApplication::palette().color(QPalette::Button), size, QIcon::Normal);
    return icon;
}

QIcon symbolIcon(Symbol symbol, const QPalette &palette, QPalette::ColorRole role, int size)
{
    QIcon icon;
    addSymbol(icon, symbol, palette.color(QPalette::Active, role),
              palette.color(QPalette::Active, QPalette::Button), size, QIcon::Normal);
    addSymbol(icon, symbol, palette.color(QPalette::Disabled, role),
              palette.color(QPalette::Disabled, QPalette::Button), size, QIcon::Disabled);
    return icon;
}

namespace {

// The gaps of a column of parts: the spacing between them and the margins above and below.
struct Gaps
{
    int spacing;
    int top;
    int bottom;
    bool operator==(const Gaps &) const = default;
};

// Where a layout keeps the gaps it was built with, once they have been narrowed.
constexpr char builtGapsProperty[] = "zelvoBuiltGaps";

Gaps gapsOf(const QBoxLayout *layout)
{
    const QMargins margins = layout->contentsMargins();
    return {layout->spacing(), margins.top(), margins.bottom()};
}

Gaps builtGaps(const QBoxLayout *layout)
{
    // A layout without the property still has its first gaps. Once it is set, the kept values win,
    // so a spacing changed elsewhere afterwards is undone by the next fit.
    const QList<int> kept = layout->property(builtGapsProperty).value<QList<int>>();
    return kept.size() == 3 ? Gaps{kept[0], kept[1], kept[2]} : gapsOf(layout);
}

// What the gaps add to the column's height: the spacing comes between the parts that are shown.
int heightOfGaps(const QBoxLayout *layout, const Gaps &gaps)
{
    // Hidden parts count as empty and take no spacing. Three shown parts with spacing 10 and
    // margins of 16 give 2 * 10 + 32 = 52; with none shown only the margins remain.
    int shown = 0;
    for (int i = 0; i < layout->count(); ++i)
        shown += layout->itemAt(i)->isEmpty() ? 0 : 1;
    return std::max(shown - 1, 0) * gaps.spacing + gaps.top + gaps.bottom;
}

} // namespace

void fitHeightToWidth(QWidget *widget, int width)
{
    // A window never outgrows its screen.
    const QSize room = widget->isWindow() ? ScreenFit::room(widget) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    width = std::min(width, room.width());
    QLayout *layout = widget->layout();
    if (!layout) {
        if (widget->minimumWidth() != width || widget->maximumWidth() != width)
            widget->setFixedWidth(width);
        return;
    }
    layout->activate();
    // Heights are measured with the gaps the layout was built with, also where they are narrowed
    // now; measuring is done without changing the layout, which would ask for another fit.
    auto *column = qobject_cast<QBoxLayout *>(layout);
    if (column && column->direction() != QBoxLayout::TopToBottom)
        column = nullptr;
    const Gaps built = column ? builtGaps(column) : Gaps{};
    const int narrowed = column ? heightOfGaps(column, built) - heightOfGaps(column, gapsOf(column)) : 0;
    // Not raised to the layout's minimum: a wrapped label's minimum is its height at its narrowest.
    auto heightFor = [layout, narrowed](int at) {
        return (layout->hasHeightForWidth() ? layout->totalHeightForWidth(at)
                                            : layout->totalSizeHint().height()) +
               narrowed;
    };
    int height = heightFor(width);
    // Too tall for the screen: the narrowest width up to the screen's at which wrapped texts fit.
    if (height > room.height() && layout->hasHeightForWidth()) {
        int fits = room.width();
        if (heightFor(fits) <= room.height()) {
            for (int tooNarrow = width; fits - tooNarrow > 1;) {
                const int middle = tooNarrow + (fits - tooNarrow) / 2;
                (heightFor(middle) <= room.height() ? fits : tooNarrow) = middle;
            }
        }
        width = fits;
        height = heightFor(width);
    }
    if (column) {
        // Still too tall at the screen's width: the gaps between the parts narrow, down to a quarter
        // of what they were, before any part is cut.
        Gaps wanted = built;
        const int total = heightOfGaps(column, built);
        if (height > room.height() && total > 0) {
            const int kept = total - std::min(height - room.height(), total * 3 / 4);
            wanted = {built.spacing * kept / total, built.top * kept / total, built.bottom * kept / total};
            height -= total - heightOfGaps(column, wanted);
        }
        if (!(wanted == gapsOf(column))) {
            column->setProperty(builtGapsProperty,
                                QVariant::fromValue(QList<int>{built.spacing, built.top, built.bottom}));
            const QMargins margins = column->contentsMargins();
            column->setSpacing(wanted.spacing);
            column->setContentsMargins(margins.left(), wanted.top, margins.right(), wanted.bottom);
        }
    }
    height = std::min(height, room.height());
    if (widget->minimumWidth() != width || widget->maximumWidth() != width)
        widget->setFixedWidth(width);
    if (widget->minimumHeight() != height || widget->maximumHeight() != height)
        widget->setFixedHeight(height);
}

namespace {

class ReturnPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isEnabled() || key->isAutoRepeat() ||
            (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        button->animateClick();
        return true;
    }
};

} // namespace

void pressOnReturn(QAbstractButton *button)
{
    button->installEventFilter(new ReturnPresses(button));
}

namespace {

// An icon whose images are made when it is first drawn or measured.
class DeferredIconEngine final : public QIconEngine
{
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

    // The engine's sizes are in device pixels; the icon's own calls at a ratio of 1 pass them on
    // to its engine unchanged, whatever the screen's ratio. Painted as Qt's pixmap engine paints.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice *device = painter->device();
        const qreal ratio = device ? device->devicePixelRatioF() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    // The icon's call at `scale` hands its engine `size` (its own size times the scale) and the scale.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return scale > 1.0 ? icon().pixmap(size / scale, scale, mode, state) : pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("zelvoDeferred"); }

private:
    const QIcon &icon()
    {
        if (!m_icon)
            m_icon = m_make();
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

class ApplicationStyle final : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        // The overflow button's direction follows its widget's, if it is still there when drawn.
        return deferredIcon(
            [icon, self = QPointer<const ApplicationStyle>(this), owner = QPointer<const QWidget>(widget)] {
                const QStyle *style = self ? self->baseStyle() : QApplication::style();
                return style->standardIcon(icon, nullptr, owner);
            });
    }
};

} // namespace

QIcon deferredIcon(std::function<QIcon()> make)
{
    return QIcon(new DeferredIconEngine(std::move(make)));
}

void installApplicationStyle()
{
    QApplication::setStyle(new ApplicationStyle);
}

} // namespace zelvo
