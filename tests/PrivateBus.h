#pragma once

// A bus of the test's own: its own dbus-daemon, so fakes of system services never meet the real ones.

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>

namespace test {

class PrivateBus
{
public:
    PrivateBus()
    {
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start();
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : names)
            QDBusConnection::disconnectFromBus(name);
        daemon.kill();
        daemon.waitForFinished();
    }

    // A connection of its own, as a second process on the bus would have.
    QDBusConnection connect(const QString &name)
    {
        names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QProcess daemon;
    QString address;
    QStringList names;
};

} // namespace test
