#pragma once

#include "common/TunnelRouting.h"
#include "launcher/Refusal.h"
#include "launcher/Secret.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>

// The words sudo is started with to run the tunnel as root. Every value is one word as it is, with
// no quoting: no shell ever reads them.
//
// With the launcher installed, sudo runs only the launcher, which checks every field again as root
// and builds the client's command line itself; the VPN password then goes to the launcher's
// standard input once it asks. Without it, sudo runs the client directly, and the password reaches
// pppd through the private options file.
struct TunnelCommand
{
    // The launcher; empty: the client at sstpcPath.
    QString launcherPath;
    QString sstpcPath;
    // Which connection the tunnel is for: the launcher's records of running tunnels carry it.
    QString connectionId = QStringLiteral("default");
    QString username;
    QString server;
    // The private file pppd reads the VPN password from (without the launcher).
    QString optionsFile;
    // sudo then asks for the administrator password on standard input, with sudoPrompt.
    bool adminPasswordOnInput = false;
    // The certificate the user trusted for the server; empty: the system's trust store.
    QString caFile;
    // What goes through the tunnel (with the launcher only: its scripts set the routes).
    TunnelRouting routing;

    QStringList arguments() const;
    // sudo's words that stop the tunnel the launcher started for this user and connection.
    static QStringList stopArguments(const QString &launcherPath, const QString &connectionId);

    // sudo prints this (no line break after it) when it reads the administrator password; the
    // password goes in only then, so that sudo never reads what was meant for the launcher.
    static constexpr QStringView sudoPrompt = u"[zelvo] sudo password:";
    // The launcher's line when it reads the VPN password; only then does the password go in.
    static constexpr QLatin1String launcherReady{launcher::passwordPrompt.data(),
                                                 qsizetype(launcher::passwordPrompt.size())};
    // The launcher's own lines begin with launcherTag, its refusals with launcherRefused.
    static constexpr QLatin1String launcherTag{launcher::messageTag.data(),
                                               qsizetype(launcher::messageTag.size())};
    static constexpr QLatin1String launcherRefused{launcher::refusedTag.data(),
                                                   qsizetype(launcher::refusedTag.size())};
    // How the launcher reads the VPN password: its byte count, a line feed, the bytes.
    static QByteArray framedPassword(const QString &password);

    // pppd's keep-alive: an LCP echo every this many seconds, and the link is down after this many
    // go unanswered.
    static constexpr int keepAliveInterval = 10;
    static constexpr int keepAliveFailures = 4;

    // sudo reads a password up to the first line feed, carriage return or NUL, and at most this
    // many bytes of it (its reply buffer, the same for a terminal); pam_unix itself compares only
    // the first 512. A longer one would be cut, and its rest read as the next attempt.
    static constexpr qsizetype sudoPasswordLimit = 1023;
    // Why sudo could not read this administrator password whole, for the user; empty when it can.
    static QString adminPasswordProblem(const QString &password);
    // pppd keeps at most 255 bytes of a password (the launcher refuses more).
    static constexpr qsizetype vpnPasswordLimit = qsizetype(launcher::maxPasswordBytes);
    // Why the launcher would refuse this VPN password; empty when it takes it.
    static QString vpnPasswordProblem(const QString &password);
};
