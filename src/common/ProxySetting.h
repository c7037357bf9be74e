#pragma once

#include "common/Result.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

// A web proxy the user typed in: http://[user@]host:port. The password is never part of it: it is
// kept sealed on its own and reaches the client through the launcher's input, not through any
// process's arguments.
//
// Debian's sstpc 1.0.18 reads the URL without percent-decoding and splits it at the first "@" and
// then at the first ":", sends the CONNECT in plain text always to port 443 of the server, and sends
// user:password as one Basic line only while it is at most 48 bytes long. What it could not send
// as typed is refused here, in words.
class ProxySetting
{
    Q_DECLARE_TR_FUNCTIONS(ProxySetting)

public:
    QString host; // a name or address; an IPv6 address without its brackets
    int port = 0;
    QString user; // empty: the proxy asks for none

    static zelvo::Result<ProxySetting, QString> parse(QStringView text);

    // http://[user@]host:port, as the editor shows it and the client gets it.
    QString url() const;
    // The client's words for this proxy: {"--proxy", url()}, never with a password.
    QStringList clientArguments() const;

    // What keeps this user name and password from reaching the proxy as typed; nothing when they may.
    static std::optional<QString> credentialsProblem(QStringView user, QStringView password);
    // Through a proxy the client asks for port 443 of the server, whatever its setting says.
    static std::optional<QString> serverPortProblem(int serverPort);

    static constexpr qsizetype maxCredentialsBytes = 48;

    bool operator==(const ProxySetting &) const = default;
};
