#include "tunnel/VPNController.h"

#include "common/ConnectionInput.h"
#include "common/EnumWords.h"
#include "common/ServerAddress.h"
#include "platform/ExitStop.h"
#include "platform/KernelPpp.h"
#include "platform/SecureMemory.h"
#include "platform/SystemPaths.h"
#include "platform/TunnelLauncher.h"
#include "tunnel/AttemptTexts.h"
#include "tunnel/SudoInput.h"
#include "tunnel/TunnelCommand.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

namespace {

// Each state's title in English, which is also its raw value.
constexpr zelvo::EnumWord<VPNController::State> stateTitles[] = {
    {VPNController::State::disconnected, QT_TRANSLATE_NOOP("VPNController", "Disconnected")},
    {VPNController::State::connecting, QT_TRANSLATE_NOOP("VPNController", "Connecting…")},
    {VPNController::State::connected, QT_TRANSLATE_NOOP("VPNController", "Connected")},
    {VPNController::State::disconnecting, QT_TRANSLATE_NOOP("VPNController", "Disconnecting…")},
};
static_assert(zelvo::inEnumOrder(stateTitles, VPNController::State::disconnecting));

} // namespace

QString VPNController::rawValue(State state)
{
    return QString::fromUtf8(zelvo::wordOf(stateTitles, state));
}

QString VPNController::title(State state)
{
    return tr(zelvo::wordOf(stateTitles, state));
}

VPNController::VPNController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_optionsFile(m_options.privateDir),
      m_attempt(m_options.clock), m_traffic(m_options.system, m_options.clock),
      m_check(m_options.certificateCheck
                  ? m_options.certificateCheck()
                  : std::make_unique<ServerCertificateCheck>(ServerCertificateCheck::Options{}))
{
    QObject::connect(m_check.get(), &ServerCertificateCheck::finished, this, &VPNController::onCheckFinished);
}

VPNController::~VPNController()
{
    dropSecrets();
    // Before the watcher goes: the tunnel needs the pipe no more once pppd runs.
    m_optionsFile.remove();
    if (!m_process)
        return;
    // Its end is nobody's to handle now.
    QObject::disconnect(m_process, nullptr, this, nullptr);
    stopBeforeGoing();
}

void VPNController::stopBeforeGoing()
{
    QProcess *process = std::exchange(m_process, nullptr);
    ExitStop::remove(std::exchange(m_exitStop, 0));
    const auto pid = pid_t(process->processId());
    const auto ended = [&] { return process->state() != QProcess::Running || ExitStop::hasEnded(pid); };
    if (!ended() && !m_stopRequested)
        ::kill(pid, SIGTERM);
    // A stop asked for just now (the session's end) gets its moment too.
    if (!ended())
        process->waitForFinished(int(m_options.endWait.count()));
    if (!ended()) {
        ::kill(pid, SIGINT);
        process->waitForFinished(int(m_options.endWait.count()));
    }
    if (ended()) {
        process->waitForFinished(-1);
        delete process;
        return;
    }
    // Deleting a running QProcess SIGKILLs sudo, which cannot pass that on: the root client would
    // run on with nobody managing it. sudo has the interrupt and finishes the stop on its own; the
    // object waits for that end and then goes, or stays with the process when the application ends.
    // Held where the leak checker sees them, since no exit deletes them.
    static auto *const released = new std::vector<QPointer<QProcess>>;
    std::erase_if(*released, [](const QPointer<QProcess> &kept) { return kept.isNull(); });
    process->setParent(nullptr);
    released->emplace_back(process);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

QString VPNController::lastResult() const
{
    return m_state == State::disconnected ? endResult() : QString();
}

QString VPNController::endResult() const
{
    QString said;
    if (m_lastExit)
        said = m_outcome ? AttemptTexts::result(*m_outcome, *m_lastExit) : *m_lastExit;
    return TrafficCounter::withTotals(said, m_traffic.endTotals());
}

qint64 VPNController::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void VPNController::setState(State value)
{
    // What changed with the state is known before the state's listeners hear of it.
    announceDetails();
    if (m_state == value)
        return;
    m_state = value;
    emit stateChanged();
}

void VPNController::announceDetails()
{
    if (std::exchange(m_detailsChanged, false))
        emit detailsChanged();
}

void VPNController::announceStage()
{
    if (m_attempt.stage() == m_announcedStage)
        return;
    m_announcedStage = m_attempt.stage();
    emit stageChanged();
}

void VPNController::announceEnd()
{
    announceDetails();
    emit attemptEnded();
}

void VPNController::setLog(const QString &value)
{
    m_log.setText(value);
}

namespace {

// Assigns and tells whether the value changed.
template <typename T> bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void VPNController::setLocalIP(std::optional<QString> value)
{
    m_detailsChanged |= assign(m_localIP, std::move(value));
}

void VPNController::setRemoteIP(std::optional<QString> value)
{
    m_detailsChanged |= assign(m_remoteIP, std::move(value));
}

void VPNController::setInterfaceName(std::optional<QString> value)
{
    m_detailsChanged |= assign(m_interfaceName, std::move(value));
}

void VPNController::setConnectedSince(std::optional<QDateTime> value)
{
    m_detailsChanged |= assign(m_connectedSince, std::move(value));
}

void VPNController::setLastExit(std::optional<QString> value)
{
    m_detailsChanged |= assign(m_lastExit, std::move(value));
}

void VPNController::setCertificateReview(std::optional<CertificateReview> value)
{
    if (assign(m_certificateReview, std::move(value)))
        emit questionChanged();
}

// Heard of through attemptEnded, or with the state at a start.
void VPNController::setOutcome(std::optional<ConnectionOutcome> value)
{
    m_outcome = std::move(value);
    m_outcomeRevised = false;
}

void VPNController::setEnded(const ConnectionOutcome &outcome, const QString &exitText)
{
    setLastExit(exitText);
    setOutcome(outcome);
    announceEnd();
}

// The client's own format, "%b %e %H:%M:%S" in the C locale: "Dec  1 09:05:07 ".
QString VPNController::timePrefix() const
{
    const QDateTime now = m_options.wallClock();
    return QLocale::c().toString(now, QStringLiteral("MMM ")) +
           QStringLiteral("%1 ").arg(now.date().day(), 2, 10, QLatin1Char(' ')) +
           now.time().toString(QStringLiteral("HH:mm:ss "));
}

void VPNController::setNeedsAdminPassword(bool value)
{
    if (assign(m_needsAdminPassword, value))
        emit questionChanged();
}

void VPNController::append(QStringView text, QStringView end)
{
    const TunnelLog::Batch batch(m_log);
    m_log.append(text);
    m_log.append(end);
}

void VPNController::connect(const QString &server, const QString &username, const QString &password,
                            const QString &sstpcPath, const QString &adminPassword,
                            const std::optional<PinnedCertificate> &pinned, const TunnelRouting &routing)
{
    if (hasProcess())
        return;
    if (const QString problem = TunnelCommand::adminPasswordProblem(adminPassword); !problem.isEmpty()) {
        // sudo would read a cut password, and its rest as the next attempt: nothing starts.
        appendOwnLine(tr("ERROR: %1").arg(problem));
        setOutcome(std::nullopt);
        setLastExit(tr("Not started"));
        announceEnd();
        return;
    }
    // Both go to the client as root: a stored value that could be read as an option starts nothing.
    std::optional<QString> problem = ConnectionInput::serverProblem(server);
    if (!problem)
        problem = ConnectionInput::usernameProblem(username);
    if (!problem) {
        if (const QString vpn = TunnelCommand::vpnPasswordProblem(password); !vpn.isEmpty())
            problem = vpn;
    }
    if (problem) {
        appendOwnLine(tr("ERROR: %1").arg(*problem));
        setOutcome(std::nullopt);
        setLastExit(*problem);
        announceEnd();
        return;
    }
    if (!isExecutableFile(m_options.sudoPath)) {
        ConnectionOutcome outcome;
        outcome.cause = OutcomeCause::sudoMissing;
        endBeforeStart(outcome);
        return;
    }
    // The launcher runs the client from its own root-owned path, whatever the settings say.
    if (!usesLauncher() && !isExecutableFile(sstpcPath)) {
        appendOwnLine(tr("ERROR: sstpc not found at %1").arg(sstpcPath));
        setOutcome(std::nullopt); // the text says it all; the last attempt's end is history
        setLastExit(tr("sstpc not found"));
        announceEnd();
        return;
    }
    if (pinned && !pinned->problem.isEmpty()) {
        // Never the first-use question: a pin is there, and nothing may replace it unseen.
        ConnectionOutcome outcome;
        outcome.cause = OutcomeCause::pinUnreadable;
        outcome.detail = pinned->problem;
        endBeforeStart(outcome);
        return;
    }
    const QString release =
        m_options.kernelRelease.isEmpty() ? runningKernelRelease() : m_options.kernelRelease;
    if (!kernelHasPpp(m_options.system, release)) {
        // pppd would fail after the credentials went to the server; say it before anything starts.
        ConnectionOutcome outcome;
        outcome.cause = OutcomeCause::noKernelPpp;
        endBeforeStart(outcome);
        return;
    }

    // A new attempt of the user's own, not an answer to the sheet: sudo's tries count anew.
    if (adminPassword.isEmpty())
        m_wrongAdminPasswords = 0;
    m_pending = PendingStart{server, username, password, sstpcPath, adminPassword, pinned, routing};
    m_checking = true;
    appendOwnLine(tr("Connecting to %1…").arg(server));
    m_attempt.start(server);
    m_stopRequested = false;
    setLocalIP(std::nullopt);
    setRemoteIP(std::nullopt);
    setInterfaceName(std::nullopt);
    m_vpnNameServers.clear();
    m_traffic.clear();
    setConnectedSince(std::nullopt);
    setLastExit(std::nullopt);
    setOutcome(std::nullopt);
    setCertificateReview(std::nullopt);
    setState(State::connecting);
    announceStage();
    // Nothing goes to the server, and no root process starts, before its certificate is trusted.
    // The check may finish at once.
    m_check->start(ServerAddress::parse(server),
                   pinned ? std::optional<QSslCertificate>(pinned->certificate) : std::nullopt);
}

void VPNController::onCheckFinished()
{
    m_checking = false;
    PendingStart pending = std::exchange(m_pending, PendingStart());
    const auto wipePasswords = qScopeGuard([&pending] {
        wipe(pending.password);
        wipe(pending.adminPassword);
    });
    ConnectionOutcome outcome;
    outcome.port = ServerAddress::parse(pending.server).port;
    switch (m_check->verdict()) {
    case ServerCertificateCheck::Verdict::systemTrusted:
        appendOwnLine(tr("The server's certificate is trusted by this system."));
        startClient(pending, {});
        return;
    case ServerCertificateCheck::Verdict::pinned:
        appendOwnLine(tr("The server presented the certificate you trusted."));
        startClient(pending, pending.pinned->file);
        return;
    case ServerCertificateCheck::Verdict::needsReview:
        outcome.cause = m_check->review().changed() ? OutcomeCause::certificateChanged
                                                    : OutcomeCause::certificateUntrusted;
        for (const QString &problem : m_check->review().problems)
            appendOwnLine(tr("Certificate: %1").arg(problem));
        // Before the end, so whoever sees the attempt end finds what to ask.
        setCertificateReview(m_check->review());
        endBeforeStart(outcome);
        return;
    case ServerCertificateCheck::Verdict::expired:
        outcome.cause = OutcomeCause::certificateExpired;
        outcome.detail = m_check->review().problems.value(0);
        endBeforeStart(outcome);
        return;
    case ServerCertificateCheck::Verdict::unreachable:
        switch (m_check->failure()) {
        case ServerCertificateCheck::Failure::nameNotFound:
            outcome.cause = OutcomeCause::nameNotFound;
            break;
        case ServerCertificateCheck::Failure::noAnswer:
            outcome.cause = OutcomeCause::noAnswer;
            break;
        case ServerCertificateCheck::Failure::tlsFailed:
            outcome.cause = OutcomeCause::tlsFailed;
            break;
        }
        endBeforeStart(outcome);
        return;
    }
}

// An attempt that ended before the client ran: nothing was started and nothing is left to stop.
void VPNController::endBeforeStart(const ConnectionOutcome &outcome)
{
    appendOwnLine(tr("ERROR: %1").arg(AttemptTexts::headline(outcome)));
    setLastExit(tr("Not started"));
    setOutcome(outcome);
    announceEnd();
    if (m_state != State::disconnected)
        setState(State::disconnected);
}

void VPNController::startClient(const PendingStart &pending, const QString &caFile)
{
    m_triedPasswordless = pending.adminPassword.isEmpty();
    TunnelCommand command;
    command.launcherPath = m_options.launcherPath;
    command.sstpcPath = pending.sstpcPath;
    command.username = pending.username;
    command.server = pending.server;
    command.optionsFile = m_optionsFile.path();
    command.adminPasswordOnInput = !pending.adminPassword.isEmpty();
    command.caFile = caFile;
    command.routing = pending.routing;
    auto *process = new QProcess(this);
    process->setProgram(m_options.sudoPath);
    process->setArguments(command.arguments());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The lines handleLine reads are sudo's English ones; in a German session sudo would say "Ein
    // Passwort ist notwendig" and the password sheet would never open. LANGUAGE outranks LC_ALL.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    QObject::connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            readOutput();
    });
    QObject::connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        if (process == m_process)
            onFinished(exitCode);
    });

    // Kept until asked for: sudo's prompt, the launcher's line.
    m_adminPassword = pending.adminPassword;
    m_sudoMayAsk = command.adminPasswordOnInput;
    m_commandMayStart = true;
    m_sudoPrompts = 0;
    m_adminPasswordWrong = false;
    if (usesLauncher())
        m_framedPassword = TunnelCommand::framedPassword(pending.password);
    // The watcher first: however the application ends from here on, the pipe goes, and the tunnel
    // is stopped once it runs.
    const int exitStop = ExitStop::addFile(
        usesLauncher() ? QByteArray() : QFile::encodeName(m_optionsFile.path()), m_options.watcherPath);
    zelvo::Result<void, QString> started;
    if (!usesLauncher())
        started = m_optionsFile.write(pending.password);
    if (started)
        started = m_input.start(*process);
    if (!started) {
        dropSecrets();
        // The pipe before its watcher, so that no moment leaves it behind.
        m_optionsFile.remove();
        ExitStop::remove(exitStop);
        delete process;
        appendOwnLine(tr("ERROR: could not start the connection: %1").arg(started.error()));
        ConnectionOutcome outcome;
        outcome.cause = OutcomeCause::clientFailed;
        setLastExit(tr("Not started"));
        setOutcome(outcome);
        announceEnd();
        setState(State::disconnected);
        return;
    }

    m_output.reset();
    m_process = process;
    m_exitStop = exitStop;
    ExitStop::setChild(m_exitStop, process->processId());
    m_attempt.clientStarted();
    announceStage();
}

void VPNController::dropSecrets()
{
    wipe(m_adminPassword);
    wipe(m_framedPassword);
    m_input.close();
    m_sudoMayAsk = false;
}

// sudo reads the administrator password: the first time it gets the one the sheet asked for; a
// second prompt means sudo did not take it, and the sheet asks again in a new attempt.
void VPNController::sudoAsks()
{
    ++m_sudoPrompts;
    if (m_sudoPrompts == 1 && !m_adminPassword.isEmpty()) {
        QByteArray line = m_adminPassword.toUtf8();
        line += '\n';
        const bool given = m_input.write(line);
        wipe(line);
        wipe(m_adminPassword);
        if (given)
            return;
    }
    if (m_sudoPrompts > 1 && !m_adminPasswordWrong) {
        m_adminPasswordWrong = true;
        ++m_wrongAdminPasswords;
        appendOwnLine(tr("Wrong administrator password."));
        m_attempt.refused(m_wrongAdminPasswords >= 3 ? OutcomeCause::adminPasswordTries
                                                     : OutcomeCause::adminPasswordWrong);
    }
    // Nothing more is given: sudo reads the end of its input and gives up.
    dropSecrets();
}

// sudo has run the launcher, which now reads the VPN password.
void VPNController::launcherAsks()
{
    m_sudoMayAsk = false;
    m_wrongAdminPasswords = 0;
    if (!m_framedPassword.isEmpty() && !m_input.write(m_framedPassword))
        appendOwnLine(tr("ERROR: the VPN password could not be handed to the tunnel launcher."));
    dropSecrets();
}

void VPNController::readOutput()
{
    feed(m_process->readAllStandardOutput());
}

void VPNController::feed(QByteArrayView bytes)
{
    {
        // The lines of one read reach the log's view in one piece.
        const TunnelLog::Batch batch(m_log);
        m_output.feed(bytes, [this](QStringView line) { handleLine(line); });
        if (m_sudoMayAsk && m_output.takePrompt())
            sudoAsks();
    }
    announceDetails();
}

void VPNController::handleLine(QStringView line)
{
    const TunnelLine facts = TunnelOutputParser::read(line, usesLauncher());
    if (usesLauncher() && m_commandMayStart && facts.launcherReady) {
        m_commandMayStart = false;
        launcherAsks();
        return;
    }
    if (facts.commandRan) {
        // sudo ran its command: what follows is no longer sudo's, and no prompt of sudo's comes.
        m_commandMayStart = false;
        m_sudoMayAsk = false;
        if (!usesLauncher())
            dropSecrets();
    }
    if (facts.launcherRefusal)
        m_attempt.refused(OutcomeCause::launcherRefused, *facts.launcherRefusal);

    // sudo's refusals, each its own outcome, while the lines are still sudo's.
    if (m_commandMayStart) {
        switch (facts.sudo) {
        case TunnelLine::Sudo::refused:
            m_attempt.refused(OutcomeCause::sudoRefused, TunnelLauncher::accountName());
            break;
        case TunnelLine::Sudo::lastTry:
            // sudo's own count; ours is the one that asks again.
            m_attempt.refused(OutcomeCause::adminPasswordTries);
            break;
        case TunnelLine::Sudo::tryAgain:
            // sudo asks again, whatever its prompt looks like.
            if (m_sudoPrompts > 0 && m_sudoMayAsk)
                sudoAsks();
            break;
        case TunnelLine::Sudo::none:
            break;
        }
    }

    if (!facts.fromSudo) {
        appendLine(facts.logged);
        m_attempt.line(facts.message, facts.fromClient);
        announceStage();
    }

    if (facts.localIP)
        setLocalIP(facts.localIP);
    if (facts.remoteIP)
        setRemoteIP(facts.remoteIP);
    if (facts.nameServer && !m_vpnNameServers.contains(*facts.nameServer))
        m_vpnNameServers << *facts.nameServer;
    if (facts.interfaceName) {
        setInterfaceName(facts.interfaceName);
        m_traffic.start(*facts.interfaceName);
        m_traffic.sample();
    } else if (facts.pppCount && m_traffic.isRunning()) {
        m_traffic.report(*facts.pppCount);
    }

    // The tunnel is up once it has its local address: the client's "Connection Established" comes
    // seconds before pppd has one, and nothing goes through it until then. Until the address comes
    // the attempt is getting one; pppd gives up on its own when none comes.
    if (m_state == State::connecting && m_localIP) {
        m_attempt.markConnected();
        announceStage();
        setConnectedSince(QDateTime::currentDateTime());
        setState(State::connected);
    } else if (m_state == State::connecting && facts.established) {
        m_attempt.established();
        announceStage();
    }

    if (facts.password == TunnelLine::Password::needed) {
        if (!m_triedPasswordless || m_needsAdminPassword)
            return;
        setNeedsAdminPassword(true);
        appendOwnLine(tr("Administrator password needed."));
    } else if (facts.password == TunnelLine::Password::incorrect && !m_adminPasswordWrong) {
        appendOwnLine(tr("Wrong administrator password."));
    }
}

void VPNController::disconnect()
{
    if (m_checking) {
        // Only our own look at the server is under way: nothing to stop but that.
        m_checking = false;
        m_check->abort();
        PendingStart pending = std::exchange(m_pending, PendingStart());
        wipe(pending.password);
        wipe(pending.adminPassword);
        appendMarker(tr("Disconnected"));
        setLastExit(std::nullopt);
        setOutcome(m_attempt.finish(0, true, false));
        announceEnd();
        setState(State::disconnected);
        return;
    }
    // An end not handled yet is the process's own: nothing to stop, and no "Disconnected".
    if (!m_process || m_process->state() != QProcess::Running || ExitStop::hasEnded(m_process->processId()))
        return;
    m_stopRequested = true;
    // The interface goes with the tunnel: its last count is read while it is still there.
    m_traffic.sample();
    setState(State::disconnecting);
    m_process->terminate();
    QTimer::singleShot(m_options.stopGracePeriod, this, [this, target = QPointer<QProcess>(m_process)] {
        if (!target || target != m_process || m_process->state() != QProcess::Running)
            return;
        appendOwnLine(tr("Still running, stopping it…"));
        ::kill(pid_t(m_process->processId()), SIGINT);
    });
}

void VPNController::onFinished(int exitCode)
{
    // The last lines often say why the connection failed: handle them before the end.
    readOutput();
    {
        const TunnelLog::Batch batch(m_log);
        m_output.finish([this](QStringView line) { handleLine(line); });
    }
    announceDetails();
    processEnded(exitCode);
}

void VPNController::processEnded(int code)
{
    // The totals are known before anyone hears of the end; they belong only to a tunnel that was up
    // (had its address), not to an attempt whose link never carried anything.
    if (m_localIP)
        m_traffic.finish();
    else
        m_traffic.clear();

    if (m_stopRequested)
        appendMarker(tr("Disconnected"));
    else if (m_needsAdminPassword)
        ; // "Administrator password needed." already explains the end
    else if (code != 0)
        appendMarker(tr("Connection ended, code %1").arg(code));
    else
        appendMarker(tr("Connection ended"));

    if (m_stopRequested)
        setLastExit(std::nullopt);
    else if (code != 0)
        setLastExit(tr("Exited with code %1").arg(code));
    else
        setLastExit(tr("Exited"));
    if (m_needsAdminPassword)
        setLastExit(tr("Administrator password required"));
    dropSecrets();
    setOutcome(m_attempt.finish(code, m_stopRequested, m_needsAdminPassword));
    announceEnd();
    // The sheet asks again, as sudo would, up to its three tries.
    if (m_adminPasswordWrong && !m_stopRequested && m_outcome &&
        m_outcome->cause == OutcomeCause::adminPasswordWrong)
        setNeedsAdminPassword(true);

    m_process->deleteLater();
    m_process = nullptr;
    m_optionsFile.remove();
    ExitStop::remove(std::exchange(m_exitStop, 0));
    setConnectedSince(std::nullopt);
    setLocalIP(std::nullopt);
    setRemoteIP(std::nullopt);
    setInterfaceName(std::nullopt);
    setState(State::disconnected);
}

void VPNController::cancelAdminPassword()
{
    if (hasProcess() || !m_outcome || m_outcome->cause != OutcomeCause::adminPassword)
        return;
    ConnectionOutcome cancelled = *m_outcome;
    cancelled.cause = OutcomeCause::cancelled;
    appendMarker(tr("Cancelled"));
    // As a connect stopped by the user: no exit text, the outcome says it.
    setLastExit(std::nullopt);
    m_outcome = std::move(cancelled);
    m_outcomeRevised = true;
    announceEnd();
    m_outcomeRevised = false;
}
