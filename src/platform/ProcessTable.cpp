#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <unistd.h>

namespace {

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(qint64(64) * 1024) : QByteArray();
}

std::optional<qint64> bootTime(const QString &root)
{
    for (const QByteArray &line : readSmall(root + QStringLiteral("/stat")).split('\n')) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 seconds = line.sliced(6).trimmed().toLongLong(&ok);
            if (ok)
                return seconds;
        }
    }
    return std::nullopt;
}

// The effective user id from the "Uid:" line (real, effective, saved, file system).
std::optional<uint> effectiveUid(const QByteArray &status)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.sliced(4).simplified().split(' ');
        bool ok = false;
        const uint uid = ids.size() >= 2 ? ids[1].toUInt(&ok) : 0;
        return ok ? std::optional<uint>(uid) : std::nullopt;
    }
    return std::nullopt;
}

// The numbered entries of the folder, in ascending order.
std::optional<std::vector<qint64>> processIds(const QString &root)
{
    const QDir dir(root);
    if (!dir.exists())
        return std::nullopt;
    std::vector<qint64> pids;
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

} // namespace

std::optional<std::vector<ProcessTable::CommandLine>> ProcProcessTable::commandLinesOf(uint uid) const
{
    const auto pids = processIds(m_root);
    if (!pids)
        return std::nullopt;
    std::vector<CommandLine> found;
    for (qint64 pid : *pids) {
        // A process may end between the listing and the reads; it is then simply left out.
        const QString base = m_root + u'/' + QString::number(pid);
        if (effectiveUid(readSmall(base + QStringLiteral("/status"))) != uid)
            continue;
        const QByteArray stat = readSmall(base + QStringLiteral("/stat"));
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.sliced(close + 1).simplified().split(' ');
        if (close < 0 || fields.size() < 2)
            continue;
        CommandLine process;
        process.pid = pid;
        process.parentPid = fields[1].toLongLong();
        // NUL-separated words; none for a kernel thread.
        QByteArray words = readSmall(base + QStringLiteral("/cmdline"));
        if (words.endsWith('\0'))
            words.chop(1);
        if (!words.isEmpty())
            for (const QByteArray &word : words.split('\0'))
                process.arguments << QString::fromLocal8Bit(word);
        found.push_back(std::move(process));
    }
    return found;
}

ProcProcessTable::ProcProcessTable(QString procRoot) : m_root(std::move(procRoot)) {}

std::optional<std::vector<ProcessTable::Process>> ProcProcessTable::currentUserProcesses() const
{
    const std::optional<qint64> boot = bootTime(m_root);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticksPerSecond <= 0)
        return std::nullopt;

    const auto pids = processIds(m_root);
    if (!pids)
        return std::nullopt;

    const uint me = ::getuid();
    std::vector<Process> processes;
    for (qint64 pid : *pids) {
        // A process may end between the listing and the reads; it is then simply left out.
        const QString base = m_root + u'/' + QString::number(pid);
        if (effectiveUid(readSmall(base + QStringLiteral("/status"))) != me)
            continue;
        const QByteArray stat = readSmall(base + QStringLiteral("/stat"));
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ')'.
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = stat.sliced(close + 1).simplified().split(' ');
        // After the name, field 3 (state) is index 0; field 22 (start time in ticks) is index 19.
        if (fields.size() < 20)
            continue;
        bool ok = false;
        const qint64 ticks = fields[19].toLongLong(&ok);
        if (!ok)
            continue;
        Process process;
        process.pid = pid;
        process.name = QString::fromUtf8(stat.sliced(open + 1, close - open - 1));
        process.startTime =
            QDateTime::fromMSecsSinceEpoch(*boot * 1000 + ticks * 1000 / ticksPerSecond, Qt::UTC);
        processes.push_back(std::move(process));
    }
    return processes;
}

std::optional<quint64> ProcProcessTable::startTicks(qint64 pid) const
{
    const QByteArray stat = readSmall(m_root + QStringLiteral("/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // After the name, field 22 (start time in ticks) is index 19.
    const QList<QByteArray> fields = stat.sliced(close + 1).simplified().split(' ');
    bool ok = false;
    const quint64 ticks = fields.size() < 20 ? 0 : fields[19].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ticks;
}
