#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class ProcessTable;
class QProcess;

// A tunnel an earlier run of Zelvo left running (Zelvo was killed, or the client ignored every
// signal). With the launcher: a tunnel its records name for this user, stopped by the launcher's
// --stop, which stops only such a tunnel. Without it: a root process whose command line names a
// file in this user's private folder, stopped by asking sudo to interrupt it. Found at start; sudo
// gets the administrator password when it needs one.
class LeftoverTunnel : public QObject
{
    Q_OBJECT

public:
    enum class Status
    {
        none,
        running,
        // sudo has sent the interrupt; the process has not ended yet.
        stopping,
        needsAdminPassword,
        // sudo refused, or the interrupt failed: the user runs command() in a terminal.
        notAllowed
    };
    Q_ENUM(Status)

    struct Options
    {
        QString sudoPath = QStringLiteral("/usr/bin/sudo");
        QString killPath = QStringLiteral("/usr/bin/kill");
        // The launcher, and the folder of its records of running tunnels; empty: none installed.
        QString launcherPath;
        QString recordsDir;
        // Where the launcher's network scripts note what a tunnel changed beyond its link.
        QString networkStateDir;
        // The per-user folder of the private pppd options file.
        QString privateDir;
        std::shared_ptr<const ProcessTable> processes;
        // Whose tunnel processes are looked for: sudo runs the client as root.
        uint owner = 0;
        // Whose tunnels the launcher's records are looked through for.
        uint user = 0;
        // How often a found tunnel is looked at again, to notice its end.
        std::chrono::milliseconds recheck{1000};
    };

    explicit LeftoverTunnel(Options options, QObject *parent = nullptr);
    ~LeftoverTunnel() override;

    // Looks through the process table; called at start, before any tunnel of this run exists.
    void find();

    Status status() const { return m_status; }
    bool isPresent() const { return m_status != Status::none; }
    qint64 pid() const { return m_pid; }
    // What the user can run in a terminal to stop it.
    QString command() const;
    // What sudo said when the last stop failed; empty otherwise.
    const QString &failure() const { return m_failure; }

    // Asks sudo to interrupt it: first without a password, then with the one the sheet asked for.
    void stop(const QString &adminPassword);
    // Written by the password sheet when it closes.
    void setNeedsAdminPassword(bool value);

signals:
    // The status or the failure changed.
    void changed();

private:
    void setStatus(Status value, const QString &failure);
    bool stillRuns() const;
    void recheck();
    void stopFinished(int exitCode);

    // A launcher's record naming this user's tunnel that still runs, if there is one.
    struct Recorded
    {
        QString connectionId;
        qint64 pid = 0;
    };
    std::optional<Recorded> recorded() const;
    // What an ended tunnel of this user's left (its processes killed, the power cut) is undone by
    // the launcher's --stop, which finds no tunnel and tidies; without a password or not at all,
    // as the launcher tidies before its next tunnel anyway.
    void tidyNetwork();

    Options m_options;
    Status m_status = Status::none;
    qint64 m_pid = 0;
    // The connection the launcher's record names; empty for a tunnel found without the launcher.
    QString m_connectionId;
    QString m_failure;
    QProcess *m_stopper = nullptr;
    bool m_withPassword = false;
    QTimer m_recheck;
};
