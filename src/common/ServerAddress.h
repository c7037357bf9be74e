#pragma once

#include <QString>

// The server setting split into host and port: "host", "host:port", "[v6 address]:port" or a bare
// v6 address. The port is 443 when none is given or it is not a number from 1 to 65535.
struct ServerAddress
{
    QString host;
    int port = 443;

    static ServerAddress parse(const QString &server);
    bool operator==(const ServerAddress &) const = default;
};
