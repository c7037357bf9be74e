/*
 * Finds a tunnel still running from before this object existed and stops it through sudo. find()
 * looks first in the launcher's records, then among the owner's processes, and what it finds sets
 * m_pid, m_connectionId and the status. A non-empty m_connectionId means the launcher's way is
 * used for the command, the stop and the check that it still runs; an empty one means the process
 * table and a plain interrupt. stop() starts one sudo at a time, stopFinished() turns its exit
 * code and output into a status, and the timer calls recheck() until the tunnel is gone.
 */
#include "tunnel/LeftoverTunnel.h"

#include "common/BoundedFile.h"
#include "launcher/TunnelRecord.h"
#include "platform/ProcessTable.h"
#include "tunnel/SudoInput.h"
#include "tunnel/TunnelCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {

// A word of the command line that lies in the private folder: pppd's options file, whatever its name.
bool namesPrivateFile(const ProcessTable::CommandLine &process, const QString &folder)
{
    // The slash keeps a sibling out: with folder /a/private, the word /a/private2/x does not
    // match.
    const QString prefix = folder + u'/';
    for (const QString &word : process.arguments)
        if (word.startsWith(prefix))
            return true;
    return false;
}

std::optional<std::vector<ProcessTable::CommandLine>> tunnelProcesses(const LeftoverTunnel::Options &options)
{
    // Nothing returned means the question could not be answered, which differs from an empty list:
    // stillRuns() takes the first as running on, the second as ended.
    if (!options.processes || options.privateDir.isEmpty())
        return std::nullopt;
    auto table = options.processes->commandLinesOf(options.owner);
    if (!table)
        return std::nullopt;
    std::erase_if(
        *table, [&](const ProcessTable::CommandLine &p) { return !namesPrivateFile(p, options.privateDir); });
    return table;
}

// A launcher's record, read as the launcher reads it; nothing when it is not a small regular file
// in the launcher's own form.
std::optional<launcher::TunnelRecord> readRecord(const QString &path)
{
    const auto contents = boundedFile::read(path, 4096, boundedFile::Links::refuse);
    if (!contents)
        return std::nullopt;
    return launcher::parseRecord(contents.value().bytes.toStdString());
}

} // namespace

std::optional<LeftoverTunnel::Recorded> LeftoverTunnel::recorded() const
{
    if (m_options.launcherPath.isEmpty() || m_options.recordsDir.isEmpty() || !m_options.processes)
        return std::nullopt;
    // The dot ends the number, so user 100 does not pick up the records of user 1000.
    const QString prefix = QString::number(m_options.user) + u'.';
    const QDir folder(m_options.recordsDir);
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::System)) {
        const std::optional<launcher::TunnelRecord> record = readRecord(folder.filePath(name));
        // The file's name and its contents must agree: for user 1000, a record with the id ab
        // counts only in a file named 1000.ab.
        if (!record || record->uid != m_options.user || name != prefix + QString::fromStdString(record->id))
            continue;
        // A record outlives its tunnel only when the launcher itself was killed; the same id with
        // another start is another process.
        if (m_options.processes->startTicks(record->pid) == record->start)
            return Recorded{QString::fromStdString(record->id), record->pid};
    }
    return std::nullopt;
}

LeftoverTunnel::LeftoverTunnel(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_recheck.setInterval(m_options.recheck);
    connect(&m_recheck, &QTimer::timeout, this, &LeftoverTunnel::recheck);
}

LeftoverTunnel::~LeftoverTunnel()
{
    // kill ends at once; nothing of it is left to wait for.
    if (m_stopper)
        m_stopper->waitForFinished(2000);
}

void LeftoverTunnel::find()
{
    // The records go first because only they give the id that the launcher's --stop needs.
    if (const std::optional<Recorded> tunnel = recorded()) {
        m_pid = tunnel->pid;
        m_connectionId = tunnel->connectionId;
        setStatus(Status::running, {});
        m_recheck.start();
        return;
    }
    // An id kept from an earlier find() would send command(), stop() and stillRuns() down the
    // launcher's way for a process found without it.
    m_connectionId.clear();
    const auto found = tunnelProcesses(m_options);
    if (!found || found->empty()) {
        tidyNetwork();
        return;
    }
    // The top of the tree: sudo where it still runs (it passes the interrupt on), else the client.
    auto top = found->begin();
    // The top is the first process whose parent is not in the list. With 101 (parent 100), 100
    // (parent 50) and 102 (parent 101), 101 is passed over since 100 is listed, and 100 is taken
    // since 50 is not.
    for (auto it = found->begin(); it != found->end(); ++it) {
        const bool parentFound =
            std::any_of(found->begin(), found->end(),
                        [&](const ProcessTable::CommandLine &p) { return p.pid == it->parentPid; });
        if (!parentFound) {
            top = it;
            break;
        }
    }
    m_pid = top->pid;
    setStatus(Status::running, {});
    m_recheck.start();
}

void LeftoverTunnel::tidyNetwork()
{
    if (m_options.launcherPath.isEmpty() || m_options.networkStateDir.isEmpty())
        return;
    const QString prefix = QString::number(m_options.user) + u'.';
    const QDir folder(m_options.networkStateDir);
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files)) {
        const QString id = name.mid(prefix.size());
        // The notes' own companions (a saved resolv.conf) carry a second dot.
        if (id.isEmpty() || id.contains(u'.'))
            continue;
        auto *tidy = new QProcess(this);
        connect(tidy, &QProcess::finished, tidy, &QObject::deleteLater);
        tidy->setStandardOutputFile(QProcess::nullDevice());
        tidy->setStandardErrorFile(QProcess::nullDevice());
        tidy->setStandardInputFile(QProcess::nullDevice());
        // With -n sudo fails instead of asking, so this never waits for a password; the result is
        // not looked at.
        tidy->start(m_options.sudoPath, QStringList{QStringLiteral("-n")} +
                                            TunnelCommand::stopArguments(m_options.launcherPath, id));
    }
}

QString LeftoverTunnel::command() const
{
    if (!m_connectionId.isEmpty())
        return QStringLiteral("sudo %1 --stop %2").arg(m_options.launcherPath, m_connectionId);
    return QStringLiteral("sudo %1 -INT %2").arg(m_options.killPath, QString::number(m_pid));
}

void LeftoverTunnel::setStatus(Status value, const QString &failure)
{
    // Setting the same pair again stays silent, so listeners hear only of real changes.
    if (m_status == value && m_failure == failure)
        return;
    m_status = value;
    m_failure = failure;
    emit changed();
}

void LeftoverTunnel::setNeedsAdminPassword(bool value)
{
    // Clearing acts only while the password is still being asked for, so a sheet that closes after
    // stop() has moved on to stopping does not undo that. The failure text is kept both ways.
    if (!value && m_status == Status::needsAdminPassword)
        setStatus(Status::running, m_failure);
    else if (value && m_status != Status::none)
        setStatus(Status::needsAdminPassword, m_failure);
}

bool LeftoverTunnel::stillRuns() const
{
    if (!m_connectionId.isEmpty()) {
        const std::optional<Recorded> tunnel = recorded();
        // recorded() has already matched the start time, so a process that merely reuses the pid
        // is not taken for the tunnel.
        return tunnel && tunnel->pid == m_pid;
    }
    const auto found = tunnelProcesses(m_options);
    // A table that cannot be read tells nothing: the tunnel is taken to run on.
    if (!found)
        return true;
    return std::any_of(found->begin(), found->end(),
                       [this](const ProcessTable::CommandLine &p) { return p.pid == m_pid; });
}

void LeftoverTunnel::recheck()
{
    // While it runs, the status stays as it is, be it running, stopping or waiting for a password.
    if (stillRuns())
        return;
    m_recheck.stop();
    m_pid = 0;
    m_connectionId.clear();
    setStatus(Status::none, {});
}

void LeftoverTunnel::stop(const QString &adminPassword)
{
    if (m_status == Status::none || m_stopper)
        return;
    // Kept for stopFinished(), which reads sudo's demand for a password as such only when none was
    // given.
    m_withPassword = !adminPassword.isEmpty();
    QStringList words;
    // -S makes sudo read the password from standard input, so it does not appear among the
    // arguments.
    if (m_withPassword)
        words << QStringLiteral("-S") << QStringLiteral("-p") << QString();
    else
        words << QStringLiteral("-n");
    // The exact program, signal and process: no shell reads any of it. The launcher stops only a
    // tunnel it started for this user.
    if (!m_connectionId.isEmpty())
        words << TunnelCommand::stopArguments(m_options.launcherPath, m_connectionId);
    else
        words << QStringLiteral("--") << m_options.killPath << QStringLiteral("-INT")
              << QString::number(m_pid);

    // Checked before any process is made, so an unusable password only brings the question back
    // with its reason.
    if (const QString problem = TunnelCommand::adminPasswordProblem(adminPassword); !problem.isEmpty()) {
        setStatus(Status::needsAdminPassword, problem);
        return;
    }

    m_stopper = new QProcess(this);
    m_stopper->setProgram(m_options.sudoPath);
    m_stopper->setArguments(words);
    // sudo's complaints come on standard error; merged, they reach the readAll() in
    // stopFinished().
    m_stopper->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_stopper, &QProcess::finished, this, &LeftoverTunnel::stopFinished);
    if (auto started = startSudo(*m_stopper, adminPassword); !started) {
        m_stopper->deleteLater();
        // stop() does nothing while m_stopper is set, so leaving it after a failed start would
        // block every later try.
        m_stopper = nullptr;
        setStatus(Status::notAllowed, started.error());
        return;
    }
    setStatus(Status::stopping, {});
}

void LeftoverTunnel::stopFinished(int exitCode)
{
    const QString output = QString::fromLocal8Bit(m_stopper->readAll());
    // Deleted later because this runs from the process's own signal; the pointer is cleared before
    // any status change, so a listener to changed() can call stop() again at once.
    m_stopper->deleteLater();
    m_stopper = nullptr;
    if (exitCode == 0) {
        // The interrupt is sent; the recheck notices the end.
        recheck();
        return;
    }
    const QString lower = output.toLower();
    if (!m_withPassword &&
        (lower.contains(u"a password is required") || lower.contains(u"a terminal is required"))) {
        setStatus(Status::needsAdminPassword, m_failure);
        return;
    }
    if (lower.contains(u"incorrect password")) {
        setStatus(Status::needsAdminPassword, tr("Wrong administrator password."));
        return;
    }
    // The stop may have failed because the tunnel ended by itself in the meantime; that counts as
    // gone, not as refused.
    if (!stillRuns()) {
        recheck();
        return;
    }
    // The last line that is not empty becomes the failure text; without output it stays empty.
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    setStatus(Status::notAllowed, lines.isEmpty() ? QString() : lines.last().trimmed());
}
