#include "tunnel/TunnelCommand.h"

#include "launcher/CommandLine.h"
#include "platform/SecureMemory.h"

#include <QCoreApplication>

QStringList TunnelCommand::arguments() const
{
    QStringList words;
    if (adminPasswordOnInput)
        words << QStringLiteral("-S") << QStringLiteral("-p") << sudoPrompt.toString();
    else
        words << QStringLiteral("-n");
    // Nothing after this is an option of sudo's, whatever a value looks like.
    words << QStringLiteral("--");
    if (!launcherPath.isEmpty()) {
        words << launcherPath << QStringLiteral("--id") << connectionId << QStringLiteral("--server")
              << server << QStringLiteral("--user") << username;
        if (!caFile.isEmpty())
            words << QStringLiteral("--ca-file") << caFile;
        words << QStringLiteral("--lcp-echo-interval") << QString::number(keepAliveInterval)
              << QStringLiteral("--lcp-echo-failure") << QString::number(keepAliveFailures);
        if (routing.allTraffic && routing.blockIpv6)
            words << QStringLiteral("--block-ipv6");
        if (!routing.allTraffic) {
            for (const QString &network : routing.networks)
                words << QStringLiteral("--route") << network;
            for (const QString &domain : routing.domains)
                words << QStringLiteral("--dns-domain") << domain;
        }
        return words;
    }
    // Without the launcher sudo runs the client itself, with the words the launcher would give it
    // but for the network scripts: pppd then adds a default route only where the machine has none.
    const auto word = [](const QString &text) { return text.toStdString(); };
    const std::vector<std::string> client = launcher::clientArguments({.sstpc = word(sstpcPath),
                                                                       .caCert = word(caFile),
                                                                       .systemCertificates = "/etc/ssl/certs",
                                                                       .noAuthorities = {},
                                                                       .user = word(username),
                                                                       .server = word(server),
                                                                       .lcpEchoInterval = keepAliveInterval,
                                                                       .lcpEchoFailure = keepAliveFailures,
                                                                       .optionsFile = word(optionsFile),
                                                                       .networkHooks = {},
                                                                       .linkParameter = {}});
    for (const std::string &each : client)
        words << QString::fromStdString(each);
    return words;
}

QStringList TunnelCommand::stopArguments(const QString &launcherPath, const QString &connectionId)
{
    return {QStringLiteral("--"), launcherPath, QStringLiteral("--stop"), connectionId};
}

QByteArray TunnelCommand::framedPassword(const QString &password)
{
    QByteArray utf8 = password.toUtf8();
    const QByteArray count = QByteArray::number(utf8.size()) + '\n';
    // Room for the whole at once, so that no copy is left in a freed buffer.
    QByteArray framed;
    framed.reserve(count.size() + utf8.size());
    framed += count;
    framed += utf8;
    wipe(utf8);
    return framed;
}

namespace {

// The length of the text's UTF-8 form, as toUtf8() makes it (a lone surrogate becomes U+FFFD),
// without making that form: it would be a copy of the password left unwiped.
qsizetype utf8Size(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

} // namespace

QString TunnelCommand::adminPasswordProblem(const QString &password)
{
    // Among the connection's messages in the string table.
    if (password.contains(u'\n') || password.contains(u'\r') || password.contains(QChar(0)))
        return QCoreApplication::translate(
            "VPNController",
            "sudo reads a password only up to a line break or a null character, and this one holds one.");
    if (utf8Size(password) > sudoPasswordLimit)
        return QCoreApplication::translate(
                   "VPNController", "sudo reads at most %1 bytes of a password, and this one is longer.")
            .arg(int(sudoPasswordLimit));
    return {};
}

QString TunnelCommand::vpnPasswordProblem(const QString &password)
{
    if (password.contains(u'\n') || password.contains(u'\r') || password.contains(QChar(0)))
        return QCoreApplication::translate("VPNController",
                                           "The VPN password holds a line break or a null character, which "
                                           "pppd cannot take.");
    if (utf8Size(password) > vpnPasswordLimit)
        return QCoreApplication::translate("VPNController",
                                           "pppd takes at most %1 bytes of a password, and this "
                                           "one is longer.")
            .arg(int(vpnPasswordLimit));
    return {};
}
