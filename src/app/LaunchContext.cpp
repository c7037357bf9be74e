#include "app/LaunchContext.h"

#include "platform/AutostartService.h"
#include "platform/ProcessTable.h"

#include <QFile>

LaunchContext::LaunchContext(Sources sources) : m_sources(std::move(sources)) {}

bool LaunchContext::launchedAtLogin() const
{
    if (m_sources.environment.value(QStringLiteral("ZELVO_START_HIDDEN")) == u"1")
        return true;
    if (startedByAutostart())
        return true;
    if (!m_sources.autostart || m_sources.autostart->status() != AutostartService::Status::enabled)
        return false;
    const std::optional<QDateTime> login = loginTime();
    if (!login || !m_sources.now)
        return false;
    // A login time in the future (a clock set back) counts as just now.
    return login->msecsTo(m_sources.now()) < qint64(loginWindowSeconds) * 1000;
}

QProcessEnvironment LaunchContext::takeSystemEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    qunsetenv("DESKTOP_AUTOSTART_ID");
    return environment;
}

QByteArray LaunchContext::autostartUnit(const QString &desktopId)
{
    QByteArray escaped;
    for (const char c : desktopId.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ':' ||
            u == '_' || (u == '.' && !escaped.isEmpty()))
            escaped += c;
        else
            escaped += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return "app-" + escaped + "@autostart.service";
}

// The session's own word that it started us: systemd runs our autostart entry as its own unit,
// and session managers hand an autostarted program an ID. Another program's autostart unit is
// no sign: a terminal started at login puts everything started from it in its unit.
bool LaunchContext::startedByAutostart() const
{
    const QByteArray ownUnit = autostartUnit(m_sources.desktopId);
    QFile file(m_sources.cgroupFile);
    if (file.open(QIODevice::ReadOnly)) {
        // Lines are "hierarchy:controllers:path".
        for (const QByteArray &line : file.read(qint64(64) * 1024).split('\n')) {
            const qsizetype first = line.indexOf(':');
            const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
            if (second < 0)
                continue;
            for (const QByteArray &unit : line.sliced(second + 1).trimmed().split('/')) {
                if (unit == ownUnit)
                    return true;
            }
        }
    }
    return !m_sources.environment.value(QStringLiteral("DESKTOP_AUTOSTART_ID")).isEmpty();
}

std::optional<QDateTime> LaunchContext::loginTime() const
{
    if (!m_sources.processes)
        return std::nullopt;
    const auto table = m_sources.processes->currentUserProcesses();
    if (!table)
        return std::nullopt;
    for (const ProcessTable::Process &process : *table) {
        // The user's own service manager starts with the login; PID 1 is the system's.
        if (process.pid != 1 && process.name == u"systemd")
            return process.startTime;
    }
    return std::nullopt;
}
