/*
 * Splits a server setting without judging it: text that does not fit a form becomes the host, and
 * an unreadable port leaves 443.
 */
#include "common/ServerAddress.h"

ServerAddress ServerAddress::parse(const QString &server)
{
    const QString text = server.trimmed();
    ServerAddress address;
    qsizetype colon = -1;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return {text, 443};
        address.host = text.sliced(1, close - 1);
        if (text.size() > close + 1 && text[close + 1] == u':')
            colon = close + 1;
    } else if (text.count(u':') == 1) {
        colon = text.indexOf(u':');
        address.host = text.first(colon);
    } else {
        // No colon, or several as in "::1": a port cannot be told apart, so all of it is host.
        address.host = text;
    }
    if (colon >= 0) {
        bool ok = false;
        const int port = text.sliced(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536)
            address.port = port;
    }
    return address;
}
