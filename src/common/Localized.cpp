/*
 * Fills a format in one pass from left to right, so an argument that itself contains "%@" is
 * copied as text and not filled again.
 */
#include "common/Localized.h"

namespace zelvo::detail {

QString fill(const QString &format, std::initializer_list<QString> args)
{
    QString out;
    out.reserve(format.size());
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size()) {
            const QChar kind = format.at(i + 1);
            // Once the arguments run out, a placeholder stays in the text as written.
            if ((kind == u'@' || kind == u'd') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace zelvo::detail
