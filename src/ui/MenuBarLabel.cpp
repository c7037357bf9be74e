/*
 * Turns the connection state into a short label and draws that label as the tray icon. icon()
 * takes the text for a state and has pixmap() paint it for each size and pixel ratio; pixmap()
 * splits it into user-visible characters and gives the first a large box and the rest a smaller
 * badge. Nothing is cached, so each call of icon() draws the whole set again.
 */
#include "ui/MenuBarLabel.h"

#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>

namespace {

const auto emojiFamily = QStringLiteral("Noto Color Emoji");

// Each emoji of the labels takes two UTF-16 units, so "🐽🔒" is four units long with boundaries at 2
// and 4, and comes out as two entries.
QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        out.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return out;
}

QFont emojiFont(qreal pixelSize)
{
    QFont font(emojiFamily);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

// Asks the emoji font itself: font metrics would also count the fallback fonts.
bool isEmoji(const QString &cluster)
{
    return QRawFont::fromFont(emojiFont(32)).supportsCharacter(cluster.toUcs4().value(0));
}

// Fills `box` with one character: a colour emoji as the emoji font draws it, anything else in
// white on a dark pill, which reads on light and dark panels alike.
void drawCluster(QPainter &painter, const QString &cluster, const QRectF &box)
{
    if (isEmoji(cluster)) {
        // The emoji font's glyphs are 17 wide for 16 high at a pixel size of 16.
        painter.setFont(emojiFont(box.width() * 16.0 / 17.0));
        painter.drawText(box, Qt::AlignCenter, cluster);
        return;
    }
    QFont font;
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, cluster);
    const QRectF ink = path.boundingRect();
    // A blank such as a space has no outline, and its zero size would be divided by below.
    if (ink.isEmpty())
        return;
    // For a box 20 wide and high the pill is 12 high, the padding 3, and the ink gets 11 by 6; the
    // smaller of the two ratios keeps its proportions.
    const QRectF pill(box.left(), box.center().y() - box.height() * 0.3, box.width(), box.height() * 0.6);
    const qreal pad = pill.height() * 0.25;
    const qreal scale =
        qMin((pill.width() - 3 * pad) / ink.width(), (pill.height() - 2 * pad) / ink.height());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 190));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // The last transform applies first: the ink's centre moves to the origin, is scaled there and
    // then lands on the pill's centre.
    painter.translate(pill.center());
    painter.scale(scale, scale);
    painter.translate(-ink.center());
    painter.setBrush(Qt::white);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

QString MenuBarLabel::text(VPNController::State state)
{
    switch (state) {
    case VPNController::State::disconnected:
        return tr("🐽");
    case VPNController::State::connecting:
    case VPNController::State::disconnecting:
        return tr("🐽…");
    case VPNController::State::connected:
        return tr("🐽🔒");
    }
    return {};
}

QPixmap MenuBarLabel::pixmap(const QString &labelText, int size, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);

    const QStringList clusters = graphemes(labelText);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    if (clusters.size() == 1) {
        drawCluster(painter, clusters.first(), QRectF(0, 0, size, size));
    } else if (clusters.size() > 1) {
        // At size 22 the boxes are 18.92 and 13.64, so the badge starts at 8.36 and covers part of
        // the first character; it must be drawn second.
        const qreal main = size * 0.86;
        const qreal badge = size * 0.62;
        drawCluster(painter, clusters.first(), QRectF(0, 0, main, main));
        drawCluster(painter, clusters.mid(1).join(QString()),
                    QRectF(size - badge, size - badge, badge, badge));
    }
    return pixmap;
}

QIcon MenuBarLabel::icon(VPNController::State state, qreal devicePixelRatio)
{
    QList<qreal> ratios{1.0, 2.0};
    // A ratio of 1.5 adds a third set, 15 pixmaps instead of 10.
    if (devicePixelRatio > 0 && !ratios.contains(devicePixelRatio))
        ratios.append(devicePixelRatio);
    const QString label = text(state);
    QIcon icon;
    for (qreal ratio : ratios)
        for (int size : iconSizes)
            icon.addPixmap(pixmap(label, size, ratio));
    return icon;
}
