#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The processes of the current user.
class ProcessTable
{
public:
    struct Process
    {
        qint64 pid = 0;
        QString name; // the kernel's command name (at most 15 bytes on Linux)
        QDateTime startTime;
    };
    struct CommandLine
    {
        qint64 pid = 0;
        qint64 parentPid = 0;
        QStringList arguments; // the words it was started with
    };

    virtual ~ProcessTable() = default;

    // In ascending id order; nothing when the table cannot be read at all.
    virtual std::optional<std::vector<Process>> currentUserProcesses() const = 0;
    // The processes whose effective user is `uid`, in ascending id order.
    virtual std::optional<std::vector<CommandLine>> commandLinesOf(uint uid) const = 0;
    // A process's start, in the kernel's clock ticks since boot, whoever's it is: with its id it
    // names one process, never a later one that was given the same id. Nothing when it is gone.
    virtual std::optional<quint64> startTicks(qint64 pid) const
    {
        (void)pid;
        return std::nullopt;
    }
};

// Reads /proc: /proc/PID/status for the owner, /proc/PID/stat for the name, parent and start time,
// /proc/PID/cmdline for the words, and
// the boot time from /proc/stat. Tests point it at a folder laid out the same way.
class ProcProcessTable : public ProcessTable
{
public:
    explicit ProcProcessTable(QString procRoot = QStringLiteral("/proc"));
    ~ProcProcessTable() override;

    // Reads the table once, on a thread of its own: the first currentUserProcesses() and the first
    // commandLinesOf(owner) answer from that one pass (waiting for it if need be), later ones read
    // again. For the start, where both are asked within moments and the window should not wait on
    // hundreds of small reads.
    void prefetch(uint owner);

    std::optional<std::vector<Process>> currentUserProcesses() const override;
    std::optional<std::vector<CommandLine>> commandLinesOf(uint uid) const override;
    std::optional<quint64> startTicks(qint64 pid) const override;

    struct Scan
    {
        std::optional<std::vector<Process>> mine;
        std::optional<std::vector<CommandLine>> owned;
    };

private:
    QString m_root;
    mutable std::mutex m_mutex;
    mutable std::shared_future<Scan> m_prefetched;
    uint m_owner = 0;
    mutable bool m_mineTaken = true;
    mutable bool m_ownedTaken = true;
};
