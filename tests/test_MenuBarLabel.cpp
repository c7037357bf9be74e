/*
 * Checks the emoji pictures drawn for VPN states, from state to text to pixmap, and the icons
 * given for the same states. The drawing test judges pixels, by how much is covered and whether
 * strong colour appears, so it is skipped without the emoji font. The other tests compare sizes,
 * or one icon with another, and run with whatever font is there.
 */
#include "ui/MenuBarLabel.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPixmap>

using State = VPNController::State;

namespace {

bool emojiFontInstalled()
{
    return QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"));
}

// Share of pixels that are not fully transparent, from 0 to 1. A 16x16 image has 256 pixels, so
// passing the 0.3 limit takes at least 77 of them. An empty image gives 0/0, which is NaN and
// fails that comparison too.
double coverage(const QImage &image)
{
    qsizetype opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    return double(opaque) / double(image.width() * image.height());
}

bool colourful(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Saturation runs from 0 to 255 and is 0 for black, white and grey, so a monochrome
            // glyph never passes. The alpha limit leaves out faint edge pixels; one strong pixel
            // is enough.
            if (c.alpha() > 200 && c.hsvSaturation() > 60)
                return true;
        }
    return false;
}

TEST(MenuBarLabelTest, DrawsEachStateInColourAndDistinctly)
{
    if (!emojiFontInstalled())
        GTEST_SKIP() << "the Noto Color Emoji font (fonts-noto-color-emoji) is not installed";
    for (int size : MenuBarLabel::iconSizes) {
        SCOPED_TRACE(size);
        const QImage off = MenuBarLabel::pixmap(MenuBarLabel::text(State::disconnected), size).toImage();
        const QImage busy = MenuBarLabel::pixmap(MenuBarLabel::text(State::connecting), size).toImage();
        const QImage on = MenuBarLabel::pixmap(MenuBarLabel::text(State::connected), size).toImage();
        for (const QImage &image : {off, busy, on}) {
            EXPECT_EQ(image.size(), QSize(size, size));
            EXPECT_GT(coverage(image), 0.3);
            EXPECT_TRUE(colourful(image)); // the emoji font's colour glyphs, not a monochrome fallback
        }
        EXPECT_NE(off, busy);
        EXPECT_NE(off, on);
        EXPECT_NE(busy, on);
    }
}

TEST(MenuBarLabelTest, DrawsAtTheDevicePixelRatio)
{
    const QPixmap sharp = MenuBarLabel::pixmap(MenuBarLabel::text(State::connected), 22, 2.0);
    EXPECT_EQ(sharp.size(), QSize(44, 44));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(22, 22));

    // Built for 1.5 but asked for other ratios below: each pixmap must have the size in device
    // pixels, so 22 at 1.5 gives 33.
    const QIcon icon = MenuBarLabel::icon(State::connected, 1.5);
    EXPECT_FALSE(icon.isNull());
    for (int size : MenuBarLabel::iconSizes) {
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            const QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
            EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio) << size << " at " << ratio;
        }
    }
}

// The tray's icon is made when the tray first asks for it, and is then the label's icon in every way.
TEST(MenuBarLabelTest, ADeferredIconIsMadeAtItsFirstUseAndIsTheSame)
{
    int made = 0;
    const QIcon deferred = zelvo::deferredIcon([&made] {
        ++made;
        return MenuBarLabel::icon(State::connected, 2.0);
    });
    // Must come before any other query, as it shows that the null check alone doesn't run the
    // factory.
    EXPECT_FALSE(deferred.isNull());
    EXPECT_EQ(made, 0);
    const QIcon icon = MenuBarLabel::icon(State::connected, 2.0);
    // The first call that needs the real icon, so the count goes from 0 to 1 here.
    EXPECT_EQ(deferred.availableSizes(), icon.availableSizes());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(deferred.actualSize(QSize(20, 20)), icon.actualSize(QSize(20, 20)));
    for (const QSize size : {QSize(16, 16), QSize(22, 22), QSize(20, 20), QSize(64, 64)})
        for (const qreal ratio : {1.0, 2.0})
            EXPECT_EQ(deferred.pixmap(size, ratio).toImage(), icon.pixmap(size, ratio).toImage())
                << size.width() << "@" << ratio;
    // Painted as the icon paints itself, at either ratio.
    for (const qreal ratio : {1.0, 2.0}) {
        const auto paint = [ratio](const QIcon &which) {
            QImage image(QSize(22, 22) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // A new QImage has uninitialised pixels; without the fill the two paintings could
            // differ by chance.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            which.paint(&painter, QRect(0, 0, 22, 22));
            painter.end();
            return image;
        };
        EXPECT_EQ(paint(deferred), paint(icon)) << "painted @" << ratio;
    }
    // Still one after all the size, pixmap and paint calls: the made icon is kept, not rebuilt.
    EXPECT_EQ(made, 1);
}

} // namespace
