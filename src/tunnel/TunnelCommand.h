#pragma once

#include <QString>
#include <QStringList>

// The words sudo is started with to run the tunnel client as root. Every value is one word as it
// is, with no quoting or checking: no shell ever reads them.
struct TunnelCommand
{
    QString sstpcPath;
    QString username;
    QString server;
    // The private file pppd reads the VPN password from.
    QString optionsFile;
    // sudo then reads the administrator password from standard input and prints no prompt.
    bool adminPasswordOnInput = false;
    // The certificate the user trusted for the server; empty: the system's trust store.
    QString caFile;

    QStringList arguments() const;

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
};
