/*
 * Checks the status pictures by rendering them to images and measuring the pixels, so no reference
 * pictures are needed. The helpers reduce an image to its share of covered pixels and to whether
 * it holds a strong colour. One test compares the three connection states with each other at each
 * icon size, the other compares device pixels with logical size at several ratios.
 */
#include "ui/MenuBarLabel.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>

using State = VPNController::State;

namespace {

bool emojiFontInstalled()
{
    return QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"));
}

// Counts a pixel as covered at the faintest alpha. An empty image gives 0/0, which is NaN and
// fails the greater-than check in the test.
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
            // Both limits are needed: the alpha skips faint smoothed edges, and the saturation
            // skips black, white and grey, whose saturation is 0.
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

    const QIcon icon = MenuBarLabel::icon(State::connected, 1.5);
    EXPECT_FALSE(icon.isNull());
    for (int size : MenuBarLabel::iconSizes) {
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            const QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
            // For example, 22 at 1.5 must give 33 device pixels a side.
            EXPECT_EQ(pixmap.size(), QSize(size, size) * ratio) << size << " at " << ratio;
        }
    }
}

} // namespace
