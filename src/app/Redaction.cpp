#include "app/Redaction.h"

#include "common/ServerAddress.h"

#include <QHostAddress>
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

// What may be an IPv6 address, also one ending in IPv4 form; QHostAddress decides.
const QRegularExpression &ipv6Pattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:[0-9A-Fa-f]{0,4}:){2,7}(?:%1(?:\\.%1){3}|[0-9A-Fa-f]{0,4})").arg(octet));
    return pattern;
}

struct Hit
{
    qsizetype start;
    qsizetype end;
    int tier;
    QString placeholder; // empty for an address, numbered once the hits are chosen
    QString address;     // the address's own form, which numbers it
    bool v6 = false;
};

bool validIpv6(const QString &text, QString *normal)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    *normal = address.toString();
    return true;
}

} // namespace

Redaction::Redaction(const Secrets &secrets)
{
    const QString password = secrets.password;
    if (!password.isEmpty()) {
        const Word word = password.size() < shortPassword ? Word::name : Word::anywhere;
        addTerm(password, QStringLiteral("<password>"), word, passwordTier);
        addTerm(escaped(password), QStringLiteral("<password>"), word, passwordTier);
    }

    const QString host = ServerAddress::parse(secrets.server).host.trimmed();
    if (!host.isEmpty()) {
        addTerm(host, QStringLiteral("<server>"), Word::host, nameTier);
        // The organisation's domain names it as well as the host does: vpn.example.com's
        // example.com, in a certificate's name or another host of the same place.
        QHostAddress literal;
        if (!literal.setAddress(host)) {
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
    for (const Term &term : std::as_const(m_terms)) {
        // A password is matched as written; names and hosts in any case, as servers take them.
        const Qt::CaseSensitivity cs = term.tier == passwordTier ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (qsizetype at = text.indexOf(term.text, 0, cs); at >= 0;
             at = text.indexOf(term.text, at + 1, cs)) {
            const qsizetype end = at + term.text.size();
            if (term.word != Word::anywhere) {
                const bool hyphen = term.word == Word::host;
                if ((at > 0 && isWordChar(text[at - 1], hyphen)) ||
                    (end < text.size() && isWordChar(text[end], hyphen)))
                    continue;
            }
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
