#pragma once

#include <QStringView>

// Spaces (any Unicode space separator) and tabs trimmed from both ends; line breaks stay.
inline QStringView trimSpacesAndTabs(QStringView s)
{
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}
