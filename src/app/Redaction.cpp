#include "app/Redaction.h"

#include "common/IpAddress.h"
#include "common/ServerAddress.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int passwordTier = 0;
constexpr int nameTier = 1;
constexpr int addressTier = 2;

// Below this a password is a common word or number, which would be found everywhere: it is then
// taken only where it stands as a word of its own.
constexpr qsizetype shortPassword = 4;

bool isWordChar(QChar c, bool hyphenToo)
{
    return c.isLetterOrNumber() || c == u'_' || (hyphenToo && c == u'-');
}

// What may not stand beside a match of this kind.
bool joins(QChar c, Redaction::Word word)
{
    switch (word) {
    case Redaction::Word::anywhere:
        return false;
    case Redaction::Word::name:
    case Redaction::Word::component:
        return isWordChar(c, false);
    case Redaction::Word::host:
        return c.isLetterOrNumber() || c == u'-';
    case Redaction::Word::path:
        return isWordChar(c, true);
    }
    return false;
}

// The text as one decoder reads it, each of its characters with the span of the original it came
// from: a password is looked for in each reading, and its span taken out of the original.
struct Reading
{
    QString text;
    QList<qsizetype> from;
    QList<qsizetype> to;

    void add(QChar c, qsizetype start, qsizetype end)
    {
        text += c;
        from.append(start);
        to.append(end);
    }
    void add(char32_t point, qsizetype start, qsizetype end)
    {
        for (const QChar c : QChar::fromUcs4(point))
            add(c, start, end);
    }
};

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The number of `digits` hex digits at `at`, or -1.
int hexAt(QStringView text, qsizetype at, int digits)
{
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexValue(text[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// A URL's or a form's: %HH in either case as UTF-8, or Latin-1 where it is none; "+" a space.
Reading urlDecoded(QStringView text)
{
    Reading out;
    for (qsizetype at = 0; at < text.size();) {
        const int first = text[at] == u'%' ? hexAt(text, at + 1, 2) : -1;
        if (first < 0) {
            out.add(text[at] == u'+' ? QChar(u' ') : text[at], at, at + 1);
            ++at;
            continue;
        }
        const int length = first < 0x80   ? 1
                           : first < 0xc2 ? 0
                           : first < 0xe0 ? 2
                           : first < 0xf0 ? 3
                           : first < 0xf5 ? 4
                                          : 0;
        if (length == 0) {
            out.add(char32_t(first), at, at + 3); // Latin-1
            at += 3;
            continue;
        }
        char32_t point = length == 1 ? char32_t(first) : char32_t(first & (0x3f >> (length - 1)));
        qsizetype end = at + 3;
        for (int i = 1; i < length && end > 0; ++i) {
            const int next = text.sliced(end).startsWith(u'%') ? hexAt(text, end + 1, 2) : -1;
            if (next < 0x80 || next > 0xbf)
                end = -1;
            else {
                point = (point << 6) | char32_t(next & 0x3f);
                end += 3;
            }
        }
        if (end < 0 || (length == 3 && point < 0x800) ||
            (length == 4 && (point < 0x10000 || point > 0x10ffff)) || (point >= 0xd800 && point <= 0xdfff)) {
            out.add(char32_t(first), at, at + 3); // Latin-1
            at += 3;
            continue;
        }
        out.add(point, at, end);
        at = end;
    }
    return out;
}

// JSON's and C's: \uHHHH, \xHH, \n and the like, and a backslash before any other character.
Reading unescaped(QStringView text)
{
    Reading out;
    for (qsizetype at = 0; at < text.size();) {
        if (text[at] != u'\\' || at + 1 == text.size()) {
            out.add(text[at], at, at + 1);
            ++at;
            continue;
        }
        const QChar next = text[at + 1];
        if (next == u'u' || next == u'x') {
            const int digits = next == u'u' ? 4 : 2;
            if (const int value = hexAt(text, at + 2, digits); value >= 0) {
                out.add(QChar(char16_t(value)), at, at + 2 + digits);
                at += 2 + digits;
                continue;
            }
        }
        constexpr std::pair<char16_t, char16_t> named[] = {
            {u'n', u'\n'}, {u'r', u'\r'}, {u't', u'\t'}, {u'b', u'\b'}, {u'f', u'\f'}};
        QChar meant = next;
        for (const auto &[letter, character] : named) {
            if (next == letter)
                meant = QChar(character);
        }
        out.add(meant, at, at + 2);
        at += 2;
    }
    return out;
}

Reading asWritten(QStringView text)
{
    Reading out;
    for (qsizetype at = 0; at < text.size(); ++at)
        out.add(text[at], at, at + 1);
    return out;
}

// In any case: also where folding alone does not meet ("İ" and "i", "ı" and "I").
bool sameLetter(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded() || a.toLower() == b.toLower() ||
           a.toUpper() == b.toUpper();
}

// pppd's option files and its own messages write a backslash and a double quote escaped.
QString escaped(const QString &text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return out;
}

const QString octet = QStringLiteral("(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");

// Four dotted numbers of 0-255, not part of a longer dotted number: "2.4.9" stays.
const QRegularExpression &ipv4Pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\d.])(?:%1\\.){3}%1(?!\\d|\\.\\d)").arg(octet));
    return pattern;
}

// What may be an IPv6 address, also one ending in IPv4 form; IpAddress decides.
const QRegularExpression &ipv6Pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:[0-9A-Fa-f]{0,4}:){2,7}(?:%1(?:\\.%1){3}|[0-9A-Fa-f]{0,4})").arg(octet));
    return pattern;
}

bool validIpv6(const QString &text, QString *normal)
{
    const IpAddress address = IpAddress::parse(text);
    if (address.family() != IpAddress::Family::v6)
        return false;
    *normal = address.toString();
    return true;
}

} // namespace

struct Redaction::Hit
{
    qsizetype start;
    qsizetype end;
    int tier;
    QString placeholder; // empty for an address, numbered once the hits are chosen
    QString address;     // the address's own form, which numbers it
    bool v6 = false;
};

Redaction::Redaction(const Secrets &secrets) : m_password(secrets.password)
{
    // Base64 of a stream that holds the password: only the characters that its bytes alone make,
    // wherever in a group of three it begins; and the password's own encoding, to its end.
    if (m_password.size() >= shortPassword) {
        const QByteArray bytes = m_password.toUtf8();
        for (qsizetype offset = 0; offset < 3; ++offset) {
            const QByteArray encoded =
                (QByteArray(offset, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
            const qsizetype first = (8 * offset + 5) / 6;
            const qsizetype end = (8 * (offset + bytes.size())) / 6;
            m_passwordCodes.append(QString::fromLatin1(encoded.sliced(first, end - first)));
        }
        m_passwordCodes.append(QString::fromLatin1(bytes.toBase64()));
        const qsizetype count = m_passwordCodes.size();
        for (qsizetype i = 0; i < count; ++i) {
            QString url = m_passwordCodes[i];
            url.replace(u'+', u'-').replace(u'/', u'_').remove(u'=');
            m_passwordCodes.append(url);
        }
        m_passwordCodes.removeDuplicates();
    }

    const QString host = ServerAddress::parse(secrets.server).host.trimmed();
    if (!host.isEmpty()) {
        addTerm(host, QStringLiteral("<server>"), Word::host, nameTier);
        // The organisation's domain names it as well as the host does: vpn.example.com's
        // example.com, in a certificate's name or another host of the same place.
        if (IpAddress::parse(host).isNull()) {
            QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
            while (labels.size() > 2) {
                labels.removeFirst();
                addTerm(labels.join(u'.'), QStringLiteral("<server-domain>"), Word::host, nameTier);
            }
        }
    }

    const QString user = secrets.username.trimmed();
    if (!user.isEmpty()) {
        addTerm(user, QStringLiteral("<user>"), Word::name, nameTier);
        addTerm(escaped(user), QStringLiteral("<user>"), Word::name, nameTier);
        // DOMAIN\name and name@domain: the person's own part also stands alone.
        QString person = user.section(u'\\', -1);
        person = person.section(u'@', 0, 0);
        if (person != user)
            addTerm(person, QStringLiteral("<user>"), Word::name, nameTier);
    }

    // The home folder's path is the account's name, or names the person some other way.
    QString home = secrets.home;
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    if (home.size() > 1 && home.startsWith(u'/'))
        addTerm(home, QStringLiteral("~"), Word::path, nameTier);
    // root names nobody. A name of one or two letters is any word's part: only a part of a path.
    const QString account = secrets.account.trimmed();
    if (!account.isEmpty() && account != u"root")
        addTerm(account, QStringLiteral("<account>"), account.size() < 3 ? Word::component : Word::name,
                nameTier);
}

void Redaction::findPassword(QStringView text, QList<Hit> &hits) const
{
    if (m_password.isEmpty())
        return;
    const qsizetype size = m_password.size();
    // A short password is a common word or number: only as a word of its own and whole.
    const bool whole = size < shortPassword;
    const qsizetype least = std::min(size, passwordPrefix);
    for (const Reading &reading : {asWritten(text), urlDecoded(text), unescaped(text)}) {
        const QString &read = reading.text;
        for (qsizetype at = 0; at + least <= read.size(); ++at) {
            qsizetype matched = 0;
            while (matched < size && at + matched < read.size() &&
                   sameLetter(read[at + matched], m_password[matched]))
                ++matched;
            if (matched < least)
                continue;
            if (whole && (matched < size || (at > 0 && joins(read[at - 1], Word::name)) ||
                          (at + matched < read.size() && joins(read[at + matched], Word::name))))
                continue;
            qsizetype end = reading.to[at + matched - 1];
            // Cut short: the rest of its word goes too, so the placeholder does not tell how much
            // of the word was the password.
            if (matched < size) {
                while (end < text.size() && text[end].isLetterOrNumber())
                    ++end;
            }
            hits.append({reading.from[at], end, passwordTier, QStringLiteral("<password>"), {}, false});
        }
        for (const QString &code : m_passwordCodes) {
            for (qsizetype at = read.indexOf(code); at >= 0; at = read.indexOf(code, at + 1))
                hits.append({reading.from[at],
                             reading.to[at + code.size() - 1],
                             passwordTier,
                             QStringLiteral("<password>"),
                             {},
                             false});
        }
    }
}

void Redaction::addTerm(const QString &text, const QString &placeholder, Word word, int tier)
{
    if (text.isEmpty())
        return;
    for (const Term &term : std::as_const(m_terms)) {
        if (term.text.compare(text, Qt::CaseInsensitive) == 0 && term.tier == tier)
            return;
    }
    m_terms.append({text, placeholder, word, tier});
}

QString Redaction::addressPlaceholder(const QString &key, bool v6)
{
    auto found = m_addresses.constFind(key);
    if (found != m_addresses.constEnd())
        return *found;
    QString placeholder =
        v6 ? QStringLiteral("<ipv6-%1>").arg(++m_v6) : QStringLiteral("<ipv4-%1>").arg(++m_v4);
    m_addresses.insert(key, placeholder);
    return placeholder;
}

QString Redaction::apply(QStringView text)
{
    QList<Hit> hits;
    findPassword(text, hits);
    for (const Term &term : std::as_const(m_terms)) {
        // Names and hosts in any case, as servers take them.
        for (qsizetype at = text.indexOf(term.text, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(term.text, at + 1, Qt::CaseInsensitive)) {
            const qsizetype end = at + term.text.size();
            if (term.word == Word::component && (at == 0 || text[at - 1] != u'/'))
                continue;
            if ((at > 0 && term.word != Word::component && joins(text[at - 1], term.word)) ||
                (end < text.size() && joins(text[end], term.word)))
                continue;
            hits.append({at, end, term.tier, term.placeholder, {}, false});
        }
    }

    QString whole = text.toString();
    for (auto match = ipv4Pattern().globalMatch(whole); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        hits.append({m.capturedStart(), m.capturedEnd(), addressTier, {}, m.captured(), false});
    }
    for (qsizetype from = 0; from < whole.size();) {
        const QRegularExpressionMatch m = ipv6Pattern().match(whole, from);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart();
        QString candidate = m.captured();
        QString normal;
        bool valid = validIpv6(candidate, &normal);
        // "fe80::1:" at the end of a sentence or before a port.
        if (!valid && candidate.endsWith(u':') && !candidate.endsWith(QLatin1String("::"))) {
            candidate.chop(1);
            valid = validIpv6(candidate, &normal);
        }
        const qsizetype end = start + candidate.size();
        const bool bounded = (start == 0 || !isWordChar(whole[start - 1], false)) &&
                             (end == whole.size() || !isWordChar(whole[end], false));
        if (valid && bounded) {
            hits.append({start, end, addressTier, {}, normal, true});
            from = end;
        } else {
            from = start + 1;
        }
    }
    if (hits.isEmpty())
        return whole;

    // A secret first, then the longest: "bob@example.com" as the user name wins over the host
    // inside it. A match that reaches out of a chosen one widens it, so no part is left behind.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        if (a.tier == passwordTier || b.tier == passwordTier)
            if (a.tier != b.tier)
                return a.tier < b.tier;
        if (a.end - a.start != b.end - b.start)
            return a.end - a.start > b.end - b.start;
        return a.tier < b.tier;
    });
    QList<Hit> chosen;
    for (const Hit &hit : std::as_const(hits)) {
        QList<qsizetype> overlapping;
        for (qsizetype i = 0; i < chosen.size(); ++i) {
            if (hit.start < chosen[i].end && chosen[i].start < hit.end)
                overlapping.append(i);
        }
        if (overlapping.isEmpty()) {
            chosen.append(hit);
            continue;
        }
        // The chosen ones never overlap each other, so the union meets no further one.
        Hit &kept = chosen[overlapping.first()];
        kept.start = std::min(kept.start, hit.start);
        kept.end = std::max(kept.end, hit.end);
        for (qsizetype i = overlapping.size() - 1; i > 0; --i) {
            kept.start = std::min(kept.start, chosen[overlapping[i]].start);
            kept.end = std::max(kept.end, chosen[overlapping[i]].end);
        }
        for (qsizetype i = overlapping.size() - 1; i > 0; --i)
            chosen.removeAt(overlapping[i]);
    }
    std::sort(chosen.begin(), chosen.end(), [](const Hit &a, const Hit &b) { return a.start < b.start; });

    QString out;
    qsizetype done = 0;
    for (const Hit &hit : std::as_const(chosen)) {
        out += whole.mid(done, hit.start - done);
        out += hit.placeholder.isEmpty() ? addressPlaceholder(hit.address, hit.v6) : hit.placeholder;
        done = hit.end;
    }
    out += whole.mid(done);
    return out;
}
