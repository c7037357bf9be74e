#include "common/ConnectionInput.h"

#include <algorithm>

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Labels of letters, digits, "-" and "_" (not a host name's by the rules, but found in the names of
// real internal hosts), none empty; a dotted IPv4 address is one of these too.
bool isHostName(QStringView host)
{
    // DNS allows a name at most 253 characters as text and 63 in one label.
    if (host.isEmpty() || host.size() > 253)
        return false;
    qsizetype label = 0;
    for (QChar c : host) {
        if (c == u'.') {
            if (label == 0)
                return false;
            label = 0;
        } else if (isAsciiLetterOrDigit(c) || c == u'-' || c == u'_') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    // A trailing dot leaves the count at 0, so "host." is refused, as "a..b" is at its second dot.
    return label > 0;
}

// Hex groups and colons, an IPv4 tail allowed; the exact grammar is the resolver's to judge, this
// only keeps every other character out.
bool isIPv6Address(QStringView address)
{
    return address.count(u':') >= 2 && address.size() <= 45 &&
           std::all_of(address.begin(), address.end(),
                       [](QChar c) { return isHexDigit(c) || c == u':' || c == u'.'; });
}

bool isPort(QStringView port)
{
    // At most five digits, so toInt() cannot overflow; "00443" passes as 443 and "99999" falls to
    // the range test.
    if (port.isEmpty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

} // namespace

std::optional<QString> ConnectionInput::serverProblem(QStringView server)
{
    if (server.isEmpty())
        return tr("Enter the server's host name or address.");
    if (std::any_of(server.begin(), server.end(), isControl))
        return tr("The server must not contain control characters.");
    // isHostName() accepts a leading "-", so this test is what refuses "-host".
    if (server.startsWith(u'-'))
        return tr("The server must not begin with “-”.");
    if (std::any_of(server.begin(), server.end(), [](QChar c) { return c.unicode() > 0x7f; }))
        return tr("Write the server in ASCII: an international name in its “xn--” form.");

    const QString notAServer = tr("The server must be a host name, an IPv4 address or an IPv6 address in "
                                  "brackets, optionally followed by “:port”.");
    if (!std::all_of(server.begin(), server.end(), [](QChar c) {
            return isAsciiLetterOrDigit(c) || c == u'-' || c == u'_' || c == u'.' || c == u':' || c == u'[' ||
                   c == u']';
        }))
        return notAServer;

    QStringView host = server;
    bool named = true; // a host name or IPv4 address, not a v6 one
    std::optional<QStringView> port;
    if (server.startsWith(u'[')) {
        const qsizetype close = server.indexOf(u']');
        // In "[::1]:443" the bracket closes at 4, so three characters from index 1 are the
        // address; "[]" gives an empty one, refused for its missing colons.
        if (close < 0 || !isIPv6Address(server.sliced(1, close - 1)))
            return tr("The address in brackets is not an IPv6 address.");
        named = false;
        const QStringView rest = server.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return tr("Only “:port” may follow the address in brackets.");
            // "[::1]:" leaves a port that is set but empty, which isPort() refuses; so does
            // "host:" below.
            port = rest.sliced(1);
        }
    } else if (server.count(u':') == 1) {
        const qsizetype colon = server.indexOf(u':');
        host = server.first(colon);
        port = server.sliced(colon + 1);
    } else if (server.count(u':') > 1) {
        if (!isIPv6Address(server))
            return tr("The server is not an IPv6 address; write one with a port as [address]:port.");
        named = false;
    }
    // For an IPv6 address host still holds the whole text, whose colons isHostName() would refuse.
    if (named && !isHostName(host))
        return notAServer;
    if (port && !isPort(*port))
        return tr("The port must be a number from 1 to 65535.");
    return std::nullopt;
}

std::optional<QString> ConnectionInput::usernameProblem(QStringView username)
{
    if (std::any_of(username.begin(), username.end(), isControl))
        return tr("The username must not contain control characters.");
    if (username.startsWith(u'-'))
        return tr("The username must not begin with “-”.");
    // Far past any account's name; a longer one is a mistake or a file edited to hold something else.
    if (username.size() > maxUsernameLength)
        return tr("The username must not be longer than %1 characters.").arg(maxUsernameLength);
    return std::nullopt;
}
