/*
 * Turns the text of the user's network and domain lists into plain entries, or into a message
 * about the first bad one. Both public parsers go through the same loop, which splits the text,
 * hands each entry to a check function and gathers the plain forms without repeats. A check
 * returns a problem, or nothing once it has filled in the plain form, so the loop reads that form
 * on success only.
 */
#include "common/TunnelRouting.h"

#include "common/IpAddress.h"

#include <QRegularExpression>

namespace {

QStringList entries(QStringView text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return text.toString().split(separators, Qt::SkipEmptyParts);
}

std::optional<QString> networkProblem(const QString &entry, QString &plain)
{
    const qsizetype slash = entry.indexOf(u'/');
    const IpAddress address = IpAddress::parse(entry.left(slash));
    // Dotted decimal exactly: "010.0.0.1" or "10.1" mean other addresses to other readers.
    const bool v4 = address.family() == IpAddress::Family::v4 && address.toString() == entry.left(slash);
    const bool v6 = address.family() == IpAddress::Family::v6 && address.zone().isEmpty();
    if (!v4 && !v6)
        return TunnelRouting::tr("“%1” is not an IPv4 or IPv6 network such as 10.0.0.0/8.").arg(entry);
    const int bits = v4 ? 32 : 128;
    int length = bits;
    if (slash >= 0) {
        bool ok = false;
        const QString digits = entry.mid(slash + 1);
        // An empty or overlong length fails here; signs are refused below because toInt would take
        // "+8".
        length = digits.size() <= 3 ? digits.toInt(&ok) : -1;
        if (!ok || length < 0 || length > bits || digits.startsWith(u'+') || digits.startsWith(u'-'))
            return TunnelRouting::tr("“%1” needs a prefix length from 1 to %2.")
                .arg(entry, QString::number(bits));
    }
    if (length == 0)
        return TunnelRouting::tr("“%1” is all traffic: choose “Send all traffic through the VPN”.")
            .arg(entry);
    if (address.isLoopback() || address.isMulticast() || address.isLinkLocal())
        return TunnelRouting::tr("“%1” is not a network the VPN can reach.").arg(entry);
    const IpAddress first = address.network(length);
    plain = first.toString() + u'/' + QString::number(length);
    if (first != address)
        return TunnelRouting::tr("“%1” is not where its network begins: did you mean %2?").arg(entry, plain);
    return std::nullopt;
}

std::optional<QString> domainProblem(const QString &entry, QString &plain)
{
    // Letters, digits, '-' and '_' in labels of at most 63; an international name in its xn-- form.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_-]{1,63}$"));
    QString name = entry;
    // One final dot goes; a second leaves an empty label, which fails the pattern.
    if (name.endsWith(u'.'))
        name.chop(1);
    const QStringList labels = name.split(u'.');
    const bool ok = !name.isEmpty() && name.size() <= 253 &&
                    std::all_of(labels.begin(), labels.end(),
                                [](const QString &part) { return label.match(part).hasMatch(); });
    if (!ok)
        return TunnelRouting::tr("“%1” is not a domain name such as corp.example.").arg(entry);
    plain = name.toLower();
    return std::nullopt;
}

zelvo::Result<QStringList, QString> parseList(QStringView text, qsizetype most, const QString &tooMany,
                                              std::optional<QString> (*check)(const QString &, QString &))
{
    QStringList list;
    for (const QString &entry : entries(text)) {
        QString plain;
        if (const auto problem = check(entry, plain))
            return *problem;
        // Compared in plain form, so "Corp.example" and "corp.example." count once towards the
        // limit.
        if (!list.contains(plain))
            list << plain;
        // Tested after the append: exactly `most` different entries pass, and one more ends the
        // parsing.
        if (list.size() > most)
            return tooMany;
    }
    return list;
}

} // namespace

zelvo::Result<QStringList, QString> TunnelRouting::parseNetworks(QStringView text)
{
    return parseList(text, maxNetworks, tr("At most %1 networks can be listed.").arg(maxNetworks),
                     networkProblem);
}

zelvo::Result<QStringList, QString> TunnelRouting::parseDomains(QStringView text)
{
    return parseList(text, maxDomains, tr("At most %1 domains can be listed.").arg(maxDomains),
                     domainProblem);
}
