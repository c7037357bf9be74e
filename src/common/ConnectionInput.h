#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

// What is wrong with a server or user name, in words for the user; nothing when it may go to the
// tunnel client. The client runs as root and reads a word beginning with "-" as one of its options
// (--ca-cert=/etc/shadow, --version), so only a plain host or address goes, and no user name that
// could be read as an option or cut by a control character.
class ConnectionInput
{
    Q_DECLARE_TR_FUNCTIONS(ConnectionInput)

public:
    ConnectionInput() = delete;

    // A host name (ASCII letters, digits, "-", "_" and "."; an international name in its xn-- form),
    // an IPv4 address, or an IPv6 address in brackets (bare, without a port, as older settings
    // hold it), each with an optional ":port" from 1 to 65535.
    static std::optional<QString> serverProblem(QStringView server);
    static std::optional<QString> usernameProblem(QStringView username);
    static constexpr qsizetype maxUsernameLength = 256;
};
