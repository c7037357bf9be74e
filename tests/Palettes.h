/*
 * Supplies a dark palette and the pixel measurements with which tests judge rendered images.
 * drawnContrast builds a histogram of the colours in an area and rates each of them against the
 * commonest through contrast, which in turn rests on luminance. pixelsWhere counts the pixels a
 * predicate accepts, and reddish is one such predicate. The functions keep no state between calls,
 * so their order does not matter.
 */
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

namespace test {

// A dark desktop theme as a dark Fusion palette has it, with disabled colours of its own.
inline QPalette darkPalette()
{
    QPalette dark;
    // The two-argument setColor writes the role for every colour group, so the disabled colour has
    // to be set second or it would be overwritten.
    const auto set = [&](QPalette::ColorRole role, QColor color, QColor disabled) {
        dark.setColor(role, color);
        dark.setColor(QPalette::Disabled, role, disabled);
    };
    set(QPalette::Window, QColor(0x2b, 0x2b, 0x2b), QColor(0x2b, 0x2b, 0x2b));
    set(QPalette::WindowText, QColor(0xee, 0xee, 0xee), QColor(0x80, 0x80, 0x80));
    set(QPalette::Base, QColor(0x1e, 0x1e, 0x1e), QColor(0x2b, 0x2b, 0x2b));
    set(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
    set(QPalette::Text, QColor(0xee, 0xee, 0xee), QColor(0x80, 0x80, 0x80));
    set(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90), QColor(0x60, 0x60, 0x60));
    set(QPalette::Button, QColor(0x3c, 0x3c, 0x3c), QColor(0x33, 0x33, 0x33));
    set(QPalette::ButtonText, QColor(0xee, 0xee, 0xee), QColor(0x77, 0x77, 0x77));
    set(QPalette::Highlight, QColor(0x2a, 0x82, 0xda), QColor(0x50, 0x50, 0x50));
    set(QPalette::HighlightedText, Qt::white, QColor(0x99, 0x99, 0x99));
    set(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c), QColor(0x3c, 0x3c, 0x3c));
    set(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee), QColor(0x80, 0x80, 0x80));
    set(QPalette::Light, QColor(0x50, 0x50, 0x50), QColor(0x50, 0x50, 0x50));
    set(QPalette::Midlight, QColor(0x45, 0x45, 0x45), QColor(0x45, 0x45, 0x45));
    set(QPalette::Mid, QColor(0x30, 0x30, 0x30), QColor(0x30, 0x30, 0x30));
    set(QPalette::Dark, QColor(0x20, 0x20, 0x20), QColor(0x20, 0x20, 0x20));
    set(QPalette::Shadow, QColor(0x10, 0x10, 0x10), QColor(0x10, 0x10, 0x10));
    return dark;
}

// Relative luminance and contrast ratio as readability guidelines define them (1 to 21).
inline double luminance(const QColor &c)
{
    // Undoes the sRGB gamma of a channel given as 0 to 1: 0x2b is about 0.169 and becomes about
    // 0.024.
    auto channel = [](float v) { return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Dividing the lighter by the darker makes the argument order irrelevant and the result at
    // least 1; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of what is drawn in `area` (device pixels) of `image`: its most common colour, the
// background, against the pixel that stands out most from it, the core of a glyph or a symbol.
inline double drawnContrast(const QImage &image, const QRect &area)
{
    // Clipping keeps pixel() within the image; an area wholly outside leaves the loops nothing to
    // visit, and the result is 1.
    const QRect inside = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(background, most) = std::pair{it.key(), it.value()};
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(it.key()), QColor(background)));
    return best;
}

inline int pixelsWhere(const QImage &image, const std::function<bool(const QColor &)> &test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixelColor(x, y));
    return count;
}

inline bool reddish(const QColor &c)
{
    // Red lies where the hue circle wraps, hence the two ranges. Greys have hue -1, which passes
    // the first range, but their saturation of 0 rejects them.
    const int hue = c.hsvHue();
    return (hue <= 15 || hue >= 345) && c.hsvSaturation() > 120 && c.value() > 100;
}

} // namespace test
