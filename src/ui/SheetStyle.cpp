/*
 * Supplies the fonts, colours, drawn symbols and height fitting that the sheets share. Font sizes
 * scale with the application's font, and dimmed text is mixed from a palette's text and window
 * colours. A symbol is drawn with its colour painted in, so a caller needs a new icon after a
 * theme change, whereas useSecondaryText leaves a helper on the widget that follows such changes
 * by itself. The functions keep no state between calls, but they need a running QApplication.
 */
#include "ui/SheetStyle.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace zelvo {

namespace {

// The text styles relative to a 13-point body, as the desktop the design came from sizes them.
qreal pointSize(TextStyle style)
{
    // A font sized in pixels reports -1 here, and the body then counts as 10 points.
    qreal body = QApplication::font().pointSizeF();
    if (body <= 0)
        body = 10;
    qreal ratio = 1;
    switch (style) {
    case TextStyle::title3:
        ratio = 20.0 / 13.0;
        break;
    case TextStyle::headline:
    case TextStyle::body:
        ratio = 1;
        break;
    case TextStyle::callout:
        ratio = 12.0 / 13.0;
        break;
    case TextStyle::caption:
        ratio = 11.0 / 13.0;
        break;
    case TextStyle::caption2:
        ratio = 10.0 / 13.0;
        break;
    }
    // The floor keeps small styles readable: caption2 is 7.7 points for a 10-point body, but for a
    // 9-point one it would be 6.9 and is raised to 7.
    return std::max(body * ratio, 7.0);
}

// amount is the share of front, from 0 for back alone to 1 for front alone. The alpha of both
// colours is ignored and the result is opaque.
QColor blend(const QColor &front, const QColor &back, qreal amount)
{
    return QColor::fromRgbF(float(front.redF() * amount + back.redF() * (1 - amount)),
                            float(front.greenF() * amount + back.greenF() * (1 - amount)),
                            float(front.blueF() * amount + back.blueF() * (1 - amount)));
}

} // namespace

QFont textFont(TextStyle style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize(style));
    // For a headline, Normal counts as no choice and becomes bold; another weight, such as Medium,
    // is taken as given.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight);
    return font;
}

QColor secondaryTextColor(const QPalette &palette)
{
    // Black text on a white window gives 0 * 0.6 + 1 * 0.4, a grey of 102 in each channel.
    return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.6);
}

namespace {

// Keeps a widget's text dimmed against its parent's colours, also after the desktop's theme changes.
class SecondaryText final : public QObject
{
public:
    // The widget is the parent, so the helper is deleted with it. The filter hears of later
    // changes alone, hence the first apply here.
    explicit SecondaryText(QWidget *widget) : QObject(widget)
    {
        widget->installEventFilter(this);
        apply(widget);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Setting the same palette again sends no further event, so this settles at once.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            apply(static_cast<QWidget *>(watched));
        // The event is just observed; the widget still handles it itself.
        return false;
    }

private:
    static void apply(QWidget *widget)
    {
        const QWidget *parent = widget->parentWidget();
        // Mixed from the parent's palette, as the widget's own already holds the dimmed colour and
        // would fade further with each event: black on white would go from 0.4 to 0.64 and on
        // towards white.
        const QColor color = secondaryTextColor(parent ? parent->palette() : QApplication::palette(widget));
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        // Labels draw with WindowText, text fields and views with Text, so both roles are set.
        palette.setColor(QPalette::Text, color);
        widget->setPalette(palette);
    }
};

} // namespace

void useSecondaryText(QWidget *widget)
{
    // Call this once for a widget, since each call adds another filter doing the same work.
    new SecondaryText(widget);
}

// This colour and the two below ask no palette, so they are the same in light and dark themes.
QColor systemGreen()
{
    return QColor(40, 180, 70);
}
QColor systemRed()
{
    return QColor(230, 55, 45);
}
QColor systemOrange()
{
    return QColor(240, 140, 0);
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
    }
    // A value without a case gives an empty name. With no default label, the compiler can warn
    // when a new symbol lacks its case here or in drawSymbol.
    return {};
}

namespace {

// Draws the symbol in a square of side s.
void drawSymbol(QPainter &p, Symbol symbol, const QColor &color, qreal s)
{
    p.setRenderHint(QPainter::Antialiasing);
    // A twelfth of the side, but at least 1: a side of 24 gives a line of 2, while a side of 8
    // would give 0.67 and gets 1.
    const qreal line = std::max(1.0, s / 12);
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Inset by a full line width, so that the half of the stroke outside the path stays in the
    // square.
    const QRectF circle(line, line, s - 2 * line, s - 2 * line);
    switch (symbol) {
    case Symbol::eye:
    case Symbol::eyeSlash: {
        QPainterPath outline;
        const qreal mid = s / 2;
        outline.moveTo(line, mid);
        // A quadratic curve rises half as far as its control point, so the lid peaks 0.31 s above
        // the middle, not 0.62 s.
        outline.quadTo(mid, mid - s * 0.62, s - line, mid);
        outline.quadTo(mid, mid + s * 0.62, line, mid);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(mid, mid), s * 0.16, s * 0.16);
        if (symbol == Symbol::eyeSlash) {
            // A gap in the window colour under the stroke keeps the slash readable.
            p.setPen(
                QPen(QApplication::palette().color(QPalette::Button), line * 3, Qt::SolidLine, Qt::RoundCap));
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
        // Angles count in sixteenths of a degree from three o'clock, anticlockwise, so this is the
        // upper half of the oval.
        p.drawArc(shackle, 0, 180 * 16);
        // The arc ends at 0.35 s. The legs carry on to 0.5 s, past the body's top edge at 0.45 s,
        // so no gap shows between them.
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
        // White in any theme, as the mark stands on the filled disc and not on the window.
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
        // Dashes are measured in pen widths. Round caps would add half a width to each end and
        // shrink the gap from 1.6 to 0.6.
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
    }
}

} // namespace

QIcon symbolIcon(Symbol symbol, const QColor &color, int size)
{
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // Set before painting, so drawSymbol works in the same units for both pixmaps: for size 16
        // the second has 32 pixels a side, and without the ratio the symbol would fill just a
        // quarter of it.
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's pixels are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawSymbol(painter, symbol, color, size);
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void fitHeightToWidth(QWidget *widget, int width)
{
    // Sizes are set only where they differ. A change can bring a new layout request, which
    // SetupView::event answers by calling this again, and an unchanged size ends that round.
    if (widget->minimumWidth() != width || widget->maximumWidth() != width)
        widget->setFixedWidth(width);
    QLayout *layout = widget->layout();
    // Without a layout there is no content to measure: the width is fixed and the height left
    // alone.
    if (!layout)
        return;
    // Brings pending changes, such as a new text or a widget just shown, into the layout before it
    // is measured.
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // Not raised to the layout's minimum: a wrapped label's minimum is its height at its narrowest.
    const int fitted = height;
    if (widget->minimumHeight() != fitted || widget->maximumHeight() != fitted)
        widget->setFixedHeight(fitted);
}

} // namespace zelvo
