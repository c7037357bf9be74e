#include "tunnel/TunnelCommand.h"

#include "common/Localized.h"

#include <QCoreApplication>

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

QString TunnelCommand::adminPasswordProblem(const QString &password)
{
    // Among the connection's messages in the string table.
    if (password.contains(u'\n') || password.contains(u'\r') || password.contains(QChar(0)))
        return QCoreApplication::translate(
            "VPNController",
            "sudo reads a password only up to a line break or a null character, and this one holds one.");
    if (password.toUtf8().size() > sudoPasswordLimit)
        return zelvo::fill(
            QCoreApplication::translate("VPNController",
                                        "sudo reads at most %d bytes of a password, and this one is longer."),
            int(sudoPasswordLimit));
    return {};
}
