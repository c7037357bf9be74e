#include "common/Printable.h"

namespace {

// Shown escaped: they reorder, hide or break what follows on a terminal.
bool escaped(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c // Arabic letter mark
           || c == 0x200e || c == 0x200f                       // left-to-right and right-to-left marks
           || (c >= 0x2028 && c <= 0x202e)                     // separators, embeddings, overrides
           || (c >= 0x2066 && c <= 0x2069);                    // isolates
}

void appendEscape(QString &out, char16_t c)
{
    switch (c) {
    case u'\n':
        out += QLatin1StringView("\\n");
        return;
    case u'\r':
        out += QLatin1StringView("\\r");
        return;
    case u'\t':
        out += QLatin1StringView("\\t");
        return;
    default:
        break;
    }
    // DEL too in the long form, which JSON also reads.
    if (c < 0x7f)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

QString escape(QStringView text, bool lines)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        // A surrogate without its other half is no character; it is shown as its number.
        const bool shownEscaped = c.isSurrogate() || (escaped(c.unicode()) && !(lines && c == u'\n'));
        if (shownEscaped)
            appendEscape(out, c.unicode());
        else if (!lines && c == u'\\')
            out += QLatin1StringView("\\\\");
        else
            out += c;
    }
    return out;
}

} // namespace

QString zelvo::printable(QStringView text)
{
    return escape(text, false);
}

QString zelvo::printableLines(QStringView text)
{
    return escape(text, true);
}
