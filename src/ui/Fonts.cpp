#include "ui/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

#include <algorithm>

namespace zelvo {

namespace {

// Desktops rarely name a small size, so take the usual ratio of small to body text (11 to 13),
// never below what stays readable.
qreal smallPointSize()
{
    const qreal body = QApplication::font().pointSizeF();
    const qreal theme = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
    if (body <= 0)
        return std::max(theme, 8.0);
    if (theme > 0 && theme < body)
        return theme;
    return std::max(body * 11.0 / 13.0, 8.0);
}

} // namespace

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
    font.setPointSizeF(smallPointSize());
    return font;
}

} // namespace zelvo
