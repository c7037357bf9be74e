#include "platform/ProcessTable.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Up to `limit` bytes of a small file; empty when it cannot be read. Plain reads: hundreds of these
// run at a start.
QByteArray readSmall(const QByteArray &path, qsizetype limit = qsizetype(64) * 1024)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray contents;
    char buffer[4096];
    while (contents.size() < limit) {
        const ssize_t got =
            ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, limit - contents.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        contents.append(buffer, got);
    }
    ::close(fd);
    return contents;
}

std::optional<qint64> bootTime(const QByteArray &root)
{
    for (const QByteArray &line : readSmall(root + "/stat").split('\n')) {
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
std::optional<std::vector<qint64>> processIds(const QByteArray &root)
{
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return std::nullopt;
    std::vector<qint64> pids;
    while (const dirent *entry = ::readdir(dir)) {
        bool ok = false;
        const qint64 pid =
            QByteArray::fromRawData(entry->d_name, qsizetype(std::strlen(entry->d_name))).toLongLong(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// One pass over the table: the processes of `me` with their names and starts, and those of `owner`
// with their words. Either is left out when not wanted.
ProcProcessTable::Scan scan(const QByteArray &root, std::optional<uint> me, std::optional<uint> owner)
{
    ProcProcessTable::Scan found;
    const auto pids = processIds(root);
    if (!pids)
        return found;
    std::optional<qint64> boot;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (me) {
        boot = bootTime(root);
        if (boot && ticksPerSecond > 0)
            found.mine.emplace();
    }
    if (owner)
        found.owned.emplace();
    if (!found.mine && !found.owned)
        return found;

    for (qint64 pid : *pids) {
        // A process may end between the listing and the reads; it is then simply left out.
        const QByteArray base = root + '/' + QByteArray::number(pid);
        const std::optional<uint> uid = effectiveUid(readSmall(base + "/status"));
        const bool mine = found.mine && uid == me;
        const bool owned = found.owned && uid == owner;
        if (!mine && !owned)
            continue;
        const QByteArray stat = readSmall(base + "/stat");
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ')'.
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.sliced(close + 1).simplified().split(' ');
        if (mine && open >= 0 && open < close && fields.size() >= 20) {
            // After the name, field 3 (state) is index 0; field 22 (start time in ticks) is index 19.
            bool ok = false;
            const qint64 ticks = fields[19].toLongLong(&ok);
            if (ok) {
                ProcessTable::Process process;
                process.pid = pid;
                process.name = QString::fromUtf8(stat.sliced(open + 1, close - open - 1));
                process.startTime =
                    QDateTime::fromMSecsSinceEpoch(*boot * 1000 + ticks * 1000 / ticksPerSecond, Qt::UTC);
                found.mine->push_back(std::move(process));
            }
        }
        if (owned && fields.size() >= 2) {
            ProcessTable::CommandLine process;
            process.pid = pid;
            process.parentPid = fields[1].toLongLong();
            // NUL-separated words; none for a kernel thread.
            QByteArray words = readSmall(base + "/cmdline");
            if (words.endsWith('\0'))
                words.chop(1);
            if (!words.isEmpty())
                for (const QByteArray &word : words.split('\0'))
                    process.arguments << QString::fromLocal8Bit(word);
            found.owned->push_back(std::move(process));
        }
    }
    return found;
}

} // namespace

ProcProcessTable::ProcProcessTable(QString procRoot) : m_root(std::move(procRoot)) {}

ProcProcessTable::~ProcProcessTable()
{
    // A pass still under way reads only its own copies; it is waited for, not left running.
    if (m_prefetched.valid())
        m_prefetched.wait();
}

void ProcProcessTable::prefetch(uint owner)
{
    const std::lock_guard lock(m_mutex);
    m_owner = owner;
    m_mineTaken = m_ownedTaken = false;
    m_prefetched = std::async(std::launch::async, [root = QFile::encodeName(m_root), owner] {
                       return scan(root, ::getuid(), owner);
                   }).share();
}

std::optional<std::vector<ProcessTable::CommandLine>> ProcProcessTable::commandLinesOf(uint uid) const
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_ownedTaken && uid == m_owner) {
            m_ownedTaken = true;
            return m_prefetched.get().owned;
        }
    }
    return scan(QFile::encodeName(m_root), std::nullopt, uid).owned;
}

std::optional<std::vector<ProcessTable::Process>> ProcProcessTable::currentUserProcesses() const
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_mineTaken) {
            m_mineTaken = true;
            return m_prefetched.get().mine;
        }
    }
    return scan(QFile::encodeName(m_root), ::getuid(), std::nullopt).mine;
}

std::optional<quint64> ProcProcessTable::startTicks(qint64 pid) const
{
    const QByteArray stat = readSmall(QFile::encodeName(m_root) + '/' + QByteArray::number(pid) + "/stat");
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
