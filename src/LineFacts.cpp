/*
 * Tells whether a line holds one of a few fixed texts, after a single scan of it. The constructor
 * records where each text's rare character first and last occurs, and contains() compares the text
 * only around such places. The first non-ASCII character ends the scan, and queries then fall back
 * to Qt's own search, on a lower-cased copy where case is ignored.
 */
#include "LineFacts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

namespace {

struct Sought {
    std::u16string_view text;
    bool caseSensitive;
    char16_t rare; // seldom in tunnel output; a line without it cannot hold the text
    // Offset of the rare character in the text, 5 for the '[' of "sstpc["; contains() steps back
    // this far to find where the text would begin.
    qsizetype anchor = qsizetype(text.find(rare));
};

// The order is fixed: contains() indexes this array and the recorded positions with the same
// number, and bit i in anchorTable means entry i.
constexpr std::array<Sought, 8> sought = {{
    {u"sorry, try again", false, u','},
    {u"connection established", false, u'b'},
    {u"a password is required", false, u'q'},
    {u"a terminal is required", false, u'q'},
    {u"no password was provided", false, u'w'},
    {u"incorrect password", false, u'w'},
    {u"sstpc[", true, u'['},
    {u"IP address", true, u'P'},
}};

constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// For each ASCII character, the texts whose rare character it is (in either case for lower-case texts).
constexpr std::array<unsigned, 128> anchorTable = [] {
    std::array<unsigned, 128> table{};
    for (std::size_t i = 0; i < sought.size(); ++i) {
        const char16_t rare = sought[i].rare;
        table[rare] |= 1u << i;
        if (!sought[i].caseSensitive && rare >= u'a' && rare <= u'z')
            table[rare - 32] |= 1u << i;
    }
    return table;
}();

// Walks only the length of s, so lower must be at least that long, and already in lower case.
bool equalsAsciiLower(QStringView s, std::u16string_view lower)
{
    for (qsizetype i = 0; i < s.size(); ++i)
        if (asciiLower(s[i].unicode()) != lower[std::size_t(i)])
            return false;
    return true;
}

} // namespace

LineFacts::LineFacts(QStringView line) : m_line(line)
{
    m_firstRare.fill(-1);
    m_lastRare.fill(-1);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c >= 128) {
            // The positions recorded so far are incomplete from here on, so queries must look at
            // m_ascii before using them.
            m_ascii = false;
            m_lower = line.toString().toLower();
            return;
        }
        // Each pass handles the lowest set bit and then clears it: 'q' gives 0b1100, so texts 2
        // and 3 are both noted.
        for (unsigned texts = anchorTable[c]; texts; texts &= texts - 1) {
            const auto which = std::size_t(std::countr_zero(texts));
            if (m_firstRare[which] < 0)
                m_firstRare[which] = i;
            m_lastRare[which] = i;
        }
    }
}

bool LineFacts::startsWithSudo() const
{
    static constexpr std::u16string_view prefix = u"sudo:";
    if (!m_ascii)
        return m_lower.startsWith(QStringView(prefix.data(), qsizetype(prefix.size())));
    return m_line.size() >= qsizetype(prefix.size()) && equalsAsciiLower(m_line.first(prefix.size()), prefix);
}

bool LineFacts::contains(Text which) const
{
    const Sought &s = sought[which];
    const QStringView text(s.text.data(), qsizetype(s.text.size()));
    if (!m_ascii)
        return (s.caseSensitive ? m_line : QStringView(m_lower)).contains(text);

    // Around each occurrence of the rare character (an ASCII line lower-cases character by character).
    const qsizetype anchor = s.anchor;
    // The last index at which the rest of the text still fits: for "sstpc[" (6 characters, anchor
    // 5) in a 20-character line, 20 - 6 + 5 = 19. This bound keeps the slice below inside the
    // line.
    const qsizetype last = std::min(m_line.size() - text.size() + anchor, m_lastRare[std::size_t(which)]);
    auto isRare = [&](QChar c) { return (s.caseSensitive ? c.unicode() : asciiLower(c.unicode())) == s.rare; };
    for (qsizetype at = m_firstRare[std::size_t(which)]; at >= 0 && at <= last;) {
        // Nearer the start than the anchor, the text's beginning would lie before the line.
        if (at >= anchor) {
            const QStringView candidate = m_line.sliced(at - anchor, text.size());
            if (s.caseSensitive ? candidate == text : equalsAsciiLower(candidate, s.text))
                return true;
        }
        do
            ++at;
        while (at <= last && !isRare(m_line[at]));
    }
    return false;
}
