#include "tunnel/TunnelCommand.h"

QStringList TunnelCommand::arguments() const
{
    QStringList words;
    if (adminPasswordOnInput)
        words << QStringLiteral("-S") << QStringLiteral("-p") << QString();
    words << sstpcPath << QStringLiteral("--log-stderr") << QStringLiteral("--log-level")
          << QStringLiteral("4");
    // The client checks the chain against exactly what our own check trusted; the host name is
    // ours to check, as the client does not.
    if (caFile.isEmpty())
        words << QStringLiteral("--ca-path") << QStringLiteral("/etc/ssl/certs");
    else
        words << QStringLiteral("--ca-cert") << caFile;
    words << QStringLiteral("--user") << username << server;
    // pppd's options, which the client hands on; the password comes from the file.
    words << QStringLiteral("usepeerdns") << QStringLiteral("require-mschap-v2") << QStringLiteral("noauth")
          << QStringLiteral("noipdefault") << QStringLiteral("defaultroute") << QStringLiteral("refuse-eap")
          << QStringLiteral("noccp") << QStringLiteral("file") << optionsFile;
    return words;
}
