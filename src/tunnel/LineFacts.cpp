/*
 * Scans a line of output once, on construction, so that asking for several fixed texts stays
 * cheap. For each text the scan notes where its rare character first and last stands, and a search
 * then compares only around those places. A line with any non-ASCII character gives this up and is
 * searched through a lower-cased copy instead.
 */
#include "tunnel/LineFacts.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

namespace {

// anchor is the offset of the rare character's first occurrence in the text: 5 for the comma of
// "sorry, try again". A hit at position p thus means a text starting at p - anchor.
struct Sought {
    std::u16string_view text;
    bool caseSensitive;
    char16_t rare; // seldom in tunnel output; a line without it cannot hold the text
    qsizetype anchor = qsizetype(text.find(rare));
};

// The position here is also the Text index, the bit in anchorTable and the slot in the position
// arrays, so the order must match Text. Case-insensitive texts must be written in lower case,
// since only the line's side is folded.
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

// The vectorised scan below compares with exactly these: ',', '[' and 'P' as they are, b, q and w in
// either case.
static_assert(std::all_of(sought.begin(), sought.end(), [](const Sought &s) {
    // A new text with a rare character outside these sets stops the build, as the vector loop
    // would pass over that character.
    const std::u16string_view asIs = u",[P", eitherCase = u"bqw";
    return s.caseSensitive || eitherCase.find(s.rare) == std::u16string_view::npos
               ? asIs.find(s.rare) != std::u16string_view::npos
               : true;
}));

// For each ASCII character, the texts whose rare character it is (in either case for lower-case texts).
constexpr std::array<unsigned, 128> anchorTable = [] {
    std::array<unsigned, 128> table{};
    for (std::size_t i = 0; i < sought.size(); ++i) {
        const char16_t rare = sought[i].rare;
        // Texts can share a character: q belongs to entries 2 and 3, so its mask is 4 + 8 = 12,
        // and Q gets the same.
        table[rare] |= 1u << i;
        if (!sought[i].caseSensitive && rare >= u'a' && rare <= u'z')
            table[rare - 32] |= 1u << i;
    }
    return table;
}();

// Both sides must have the same length; only the size of s is checked.
bool equalsAsciiLower(QStringView s, std::u16string_view lower)
{
    for (qsizetype i = 0; i < s.size(); ++i)
        if (asciiLower(s[i].unicode()) != lower[std::size_t(i)])
            return false;
    return true;
}

} // namespace

inline void LineFacts::noteRare(char16_t c, qsizetype at)
{
    // c must be below 128, the table's size. Each round clears the lowest set bit: 12 gives entry
    // 2, then 3. Positions must come in rising order for first and last to be right.
    for (unsigned texts = anchorTable[c]; texts; texts &= texts - 1) {
        const auto which = std::size_t(std::countr_zero(texts));
        if (m_firstRare[which] < 0)
            m_firstRare[which] = at;
        m_lastRare[which] = at;
    }
}

LineFacts::LineFacts(QStringView line) : m_line(line)
{
    m_firstRare.fill(-1);
    m_lastRare.fill(-1);
    const char16_t *text = line.utf16();
    const qsizetype size = line.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight characters at a time: any outside ASCII, and where the rare characters stand.
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    // Setting this bit turns B into b. The characters , [ and P are compared unfolded, because
    // their case or exact code matters.
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    // Only whole blocks are loaded, so nothing past the end is read: of 20 characters, 16 go here
    // and 4 to the scalar loop.
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero)) != 0xFFFF)
            break; // the scalar loop below meets the non-ASCII character
        const __m128i folded = _mm_or_si128(v, caseBit);
        __m128i rare = _mm_cmpeq_epi16(v, _mm_set1_epi16(','));
        rare = _mm_or_si128(rare, _mm_cmpeq_epi16(v, _mm_set1_epi16('[')));
        rare = _mm_or_si128(rare, _mm_cmpeq_epi16(v, _mm_set1_epi16('P')));
        rare = _mm_or_si128(rare, _mm_cmpeq_epi16(folded, _mm_set1_epi16('b')));
        rare = _mm_or_si128(rare, _mm_cmpeq_epi16(folded, _mm_set1_epi16('q')));
        rare = _mm_or_si128(rare, _mm_cmpeq_epi16(folded, _mm_set1_epi16('w')));
        for (unsigned lanes = unsigned(_mm_movemask_epi8(rare)); lanes; lanes &= lanes - 1) {
            // A match in character 3 sets bits 6 and 7; the lower one, 6, halves back to 3.
            const int byte = std::countr_zero(lanes);
            lanes &= lanes - 1; // each character sets two mask bits
            noteRare(text[i + byte / 2], i + byte / 2);
        }
    }
#endif
    for (; i < size; ++i) {
        const char16_t c = text[i];
        if (c >= 128) {
            m_ascii = false;
            // The noted positions are incomplete from here on, and lower-casing can change the
            // length, so they must not be used for such a line.
            m_lower = line.toString().toLower();
            return;
        }
        noteRare(c, i);
    }
}

bool LineFacts::startsWithSudo() const
{
    static constexpr std::u16string_view prefix = u"sudo:";
    if (!m_ascii)
        return m_lower.startsWith(QStringView(prefix.data(), qsizetype(prefix.size())));
    // The size is tested first because first() needs that many characters.
    return m_line.size() >= qsizetype(prefix.size()) && equalsAsciiLower(m_line.first(prefix.size()), prefix);
}

bool LineFacts::containsInLower(Text which) const
{
    const Sought &s = sought[which];
    const QStringView text(s.text.data(), qsizetype(s.text.size()));
    return (s.caseSensitive ? m_line : QStringView(m_lower)).contains(text);
}

bool LineFacts::containsAroundRare(Text which) const
{
    const Sought &s = sought[which];
    const QStringView text(s.text.data(), qsizetype(s.text.size()));
    // Around each occurrence of the rare character (an ASCII line lower-cases character by character).
    const qsizetype anchor = s.anchor;
    // The text must fit behind its start. For "Sorry, try again." that allows 17 - 16 + 5 = 6, and
    // the last comma at 5 lowers it to 5. A line too short for the text ends the loop before it
    // begins.
    const qsizetype last = std::min(m_line.size() - text.size() + anchor, m_lastRare[std::size_t(which)]);
    auto isRare = [&](QChar c) { return (s.caseSensitive ? c.unicode() : asciiLower(c.unicode())) == s.rare; };
    for (qsizetype at = m_firstRare[std::size_t(which)]; at >= 0 && at <= last;) {
        // Nearer to the start than anchor, the text would have to begin before the line.
        if (at >= anchor) {
            const QStringView candidate = m_line.sliced(at - anchor, text.size());
            if (s.caseSensitive ? candidate == text : equalsAsciiLower(candidate, s.text))
                return true;
        }
        // Steps past the current hit to the next one; the bound is tested before the character is
        // read.
        do
            ++at;
        while (at <= last && !isRare(m_line[at]));
    }
    return false;
}
