/*
 * Takes a typed proxy apart step by step, scheme, closing slash, user name, then host and port,
 * and stops at the first fault with a sentence for the user. The host must pass
 * ConnectionInput::serverProblem(), the same test as a VPN server's name. url() joins the parts
 * again, and clientArguments() passes that text on. A successful parse() says nothing about the
 * password or the server's port: credentialsProblem() and serverPortProblem() have to be asked
 * separately.
 */
#include "common/ProxySetting.h"

#include "common/ConnectionInput.h"

#include <algorithm>

namespace {

bool hasControl(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::optional<int> portNumber(QStringView text)
{
    // Five digits at most keep toInt() far from overflow; the range check then refuses 0 and 65536
    // to 99999. Leading zeros pass: "00080" is 80.
    if (text.isEmpty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

zelvo::Result<ProxySetting, QString> ProxySetting::parse(QStringView text)
{
    QStringView rest = text.trimmed();
    if (rest.isEmpty())
        return tr("Enter the proxy as http://host:port.");
    if (hasControl(rest))
        return tr("The proxy must not contain control characters.");
    if (const qsizetype scheme = rest.indexOf(u"://"); scheme >= 0) {
        // The client speaks plain HTTP to its proxy, whatever the scheme says.
        if (rest.first(scheme).compare(u"http", Qt::CaseInsensitive) != 0)
            return tr("Only an HTTP proxy can be used: enter it as http://host:port.");
        rest = rest.sliced(scheme + 3);
    }
    // Only one slash goes. A path stays in rest and fails later, as "3128/x" does in portNumber().
    if (rest.endsWith(u'/'))
        rest.chop(1);

    ProxySetting proxy;
    // The last "@" is taken so that an extra one lands in the user part, where it is refused:
    // "a@b@host:3128" gives the user "a@b".
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        const QStringView user = rest.first(at);
        if (user.contains(u':'))
            return tr("Leave the password out of the proxy's address: enter it in its own field.");
        if (user.isEmpty() || user.contains(u'@'))
            return tr("Write the proxy's user name before a single “@”, or leave out the “@”.");
        // Equal is already too long, because the ":" before the password takes a byte too: 47
        // bytes of name, the colon and an empty password make exactly 48.
        if (user.toUtf8().size() >= maxCredentialsBytes)
            return tr("The proxy's user name is too long.");
        proxy.user = user.toString();
        rest = rest.sliced(at + 1);
    }

    const QString notAProxy = tr("The proxy must be a host name, an IPv4 address or an IPv6 address in "
                                 "brackets, followed by “:port”.");
    QStringView host = rest;
    std::optional<QStringView> port;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return notAProxy;
        // The brackets stay on for serverProblem(), which expects them around an IPv6 address, and
        // come off when the host is stored.
        host = rest.first(close + 1);
        const QStringView after = rest.sliced(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return notAProxy;
        if (!after.isEmpty())
            port = after.sliced(1);
    } else if (rest.count(u':') > 1) {
        return tr("Write an IPv6 address of the proxy in brackets: http://[address]:port.");
    } else if (const qsizetype colon = rest.indexOf(u':'); colon >= 0) {
        host = rest.first(colon);
        port = rest.sliced(colon + 1);
    }
    // The port has been split off by now, so serverProblem() judges the host alone and its own
    // wording is replaced by one about the proxy.
    if (host.isEmpty() || ConnectionInput::serverProblem(host))
        return notAProxy;
    if (!port)
        return tr("Give the proxy's port: http://host:port.");
    const std::optional<int> number = portNumber(*port);
    if (!number)
        return tr("The proxy's port must be a number from 1 to 65535.");
    proxy.host = (host.startsWith(u'[') ? host.sliced(1, host.size() - 2) : host).toString();
    proxy.port = *number;
    return proxy;
}

QString ProxySetting::url() const
{
    // In a host from parse() a colon can only mean IPv6, so the brackets taken off there are put
    // back.
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    // One arg() call with all three texts fills them in a single pass; in chained calls a "%2"
    // inside the user name would be taken for a placeholder.
    return QStringLiteral("http://%1%2:%3")
        .arg(user.isEmpty() ? QString() : user + u'@', shownHost, QString::number(port));
}

QStringList ProxySetting::clientArguments() const
{
    return {QStringLiteral("--proxy"), url()};
}

// The user name is checked here for its length only: parse() has already refused control
// characters, ":" and "@" in it.
std::optional<QString> ProxySetting::credentialsProblem(QStringView user, QStringView password)
{
    if (hasControl(password))
        return tr("The proxy's password must not contain control characters.");
    // The client takes everything after the first "@" for the proxy's host.
    if (password.contains(u'@'))
        return tr("The proxy's password cannot contain “@”: the VPN client cannot send it.");
    // Counted in UTF-8 bytes, with 1 for the ":" between them, so "é" counts as two. That colon is
    // why the message names one byte less than the maximum.
    if (user.toUtf8().size() + 1 + password.toUtf8().size() > maxCredentialsBytes)
        return tr("The proxy's user name and password together may be at most %1 bytes long.")
            .arg(maxCredentialsBytes - 1);
    return std::nullopt;
}

std::optional<QString> ProxySetting::serverPortProblem(int serverPort)
{
    if (serverPort != 443)
        return tr("Through a proxy the VPN server can be reached on port 443 only, not on %1.")
            .arg(serverPort);
    return std::nullopt;
}
