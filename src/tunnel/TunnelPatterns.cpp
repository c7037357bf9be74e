#include "tunnel/TunnelPatterns.h"

#include <algorithm>

namespace TunnelPatterns {

namespace {

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Where "sstpc[" next begins: a vectorised search for the bracket, then a look behind it.
qsizetype findTag(QStringView line, qsizetype from)
{
    for (qsizetype at = line.indexOf(u'[', from + 5); at >= 0; at = line.indexOf(u'[', at + 1))
        if (line.sliced(at - 5, 5) == u"sstpc")
            return at - 5;
    return -1;
}

qsizetype skipSpaces(QStringView s, qsizetype at)
{
    while (at < s.size() && isSpace(s[at]))
        ++at;
    return at;
}

// "<word>\s+IP address\s+(\S+)", found from its literal: each occurrence of "IP address" (by a
// vectorised search for its "P") is tried from the left, with the word and white space behind it.
// Matches are in the same order by their literal as by their start, and each is decided without
// backtracking because the white-space runs are bounded by characters that are not white space.
std::optional<QString> captureAddress(QStringView line, QStringView word)
{
    static constexpr QStringView literal = u"IP address";
    for (qsizetype p = line.indexOf(u'P', 1); p >= 0; p = line.indexOf(u'P', p + 1)) {
        const qsizetype at = p - 1; // where "IP address" would begin
        if (line[at] != u'I' || !line.sliced(at).startsWith(literal))
            continue;
        qsizetype wordEnd = at;
        while (wordEnd > 0 && isSpace(line[wordEnd - 1]))
            --wordEnd;
        if (wordEnd == at || wordEnd < word.size() || line.sliced(wordEnd - word.size(), word.size()) != word)
            continue;
        const qsizetype afterLiteral = at + literal.size();
        const qsizetype start = skipSpaces(line, afterLiteral);
        if (start == afterLiteral || start == line.size())
            continue;
        qsizetype end = start;
        while (end < line.size() && !isSpace(line[end]))
            ++end;
        return line.sliced(start, end - start).toString();
    }
    return std::nullopt;
}

} // namespace

void replacePidPrefix(QStringView line, QString &out)
{
    static constexpr QStringView literal = u"sstpc[";
    // A match is at least seven characters and becomes one, so the result fits in the line's length.
    out.resize(line.size());
    QChar *const begin = out.data();
    QChar *write = begin;
    auto copy = [&](qsizetype from, qsizetype to) {
        std::copy(line.begin() + from, line.begin() + to, write);
        write += to - from;
    };
    qsizetype from = 0;
    for (qsizetype at; (at = findTag(line, from)) >= 0;) {
        qsizetype end = at + literal.size();
        const qsizetype digits = end;
        while (end < line.size() && isDigit(line[end]))
            ++end;
        if (end == digits || end + 1 >= line.size() || line[end] != u']' || line[end + 1] != u':') {
            // Not a tag; the literal cannot overlap itself, so the search goes on right after it.
            copy(from, at + 1);
            from = at + 1;
            continue;
        }
        end += 2;
        if (end < line.size() && isSpace(line[end]))
            ++end;
        qsizetype start = at;
        while (start > from && isSpace(line[start - 1]))
            --start;
        copy(from, start);
        *write++ = u' ';
        from = end;
    }
    copy(from, line.size());
    out.truncate(write - begin);
}

std::optional<QString> captureLocalAddress(QStringView line) { return captureAddress(line, u"local"); }

std::optional<QString> captureRemoteAddress(QStringView line) { return captureAddress(line, u"remote"); }

} // namespace TunnelPatterns
