#include "tunnel/VPNController.h"

#include "common/ConnectionInput.h"
#include "common/EnumWords.h"
#include "common/ServerAddress.h"
#include "common/Whitespace.h"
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
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

namespace {

// A surrogate pair is one code point; the log's limits count code points.
qsizetype codePoints(QStringView text)
{
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

// The first capture of the expression's first match in the line, if any.
std::optional<QString> captured(const QRegularExpression &expression, QStringView line)
{
    const QRegularExpressionMatch match = expression.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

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

void VPNController::setState(State value)
{
    m_state = value;
    emit stateChanged();
}

void VPNController::setLog(const QString &value)
{
    m_log = value;
    m_logLength = codePoints(m_log);
    emit logChanged();
}

void VPNController::setLocalIP(std::optional<QString> value)
{
    m_localIP = std::move(value);
    emit localIPChanged();
}

void VPNController::setRemoteIP(std::optional<QString> value)
{
    m_remoteIP = std::move(value);
    emit remoteIPChanged();
}

void VPNController::setInterfaceName(std::optional<QString> value)
{
    m_interfaceName = std::move(value);
    emit interfaceNameChanged();
}

void VPNController::setConnectedSince(std::optional<QDateTime> value)
{
    m_connectedSince = std::move(value);
    emit connectedSinceChanged();
}

void VPNController::setLastExit(std::optional<QString> value)
{
    m_lastExit = std::move(value);
    emit lastExitChanged();
}

void VPNController::setCertificateReview(std::optional<CertificateReview> value)
{
    m_certificateReview = std::move(value);
    emit certificateReviewChanged();
}

void VPNController::setOutcome(std::optional<ConnectionOutcome> value)
{
    m_outcome = std::move(value);
    m_outcomeRevised = false;
    emit outcomeChanged();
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
    m_needsAdminPassword = value;
    emit needsAdminPasswordChanged();
}

void VPNController::append(QStringView text, QStringView end)
{
    m_log += text;
    m_log += end;
    m_logLength += codePoints(text) + codePoints(end);
    if (m_logLength > logLimit)
        trimLog();
    emit logChanged();
}

// Keeps the last logKeep code points; the cut falls before a pair's first half, never inside it.
void VPNController::trimLog()
{
    // Without surrogate pairs, code points and units agree and the cut needs no counting.
    qsizetype cut = m_log.size() - logKeep;
    if (m_logLength != m_log.size()) {
        cut = m_log.size();
        for (qsizetype kept = 0; kept < logKeep;)
            if (!m_log[--cut].isLowSurrogate())
                ++kept;
    }
    m_log.remove(0, cut);
    m_logLength = logKeep;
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
    emit stageChanged();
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
        setState(State::disconnected);
        return;
    }

    m_decoder.reset();
    m_process = process;
    m_exitStop = exitStop;
    ExitStop::setChild(m_exitStop, process->processId());
    m_partialLine.clear();
    if (m_attempt.clientStarted())
        emit stageChanged();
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

// sudo's refusals, each its own outcome.
void VPNController::sudoSaid(QStringView lower)
{
    if (lower.contains(u"is not in the sudoers file") || lower.contains(u"is not allowed to execute")) {
        m_attempt.refused(OutcomeCause::sudoRefused, TunnelLauncher::accountName());
    } else if (lower.contains(u"incorrect password attempt")) {
        // sudo's own count; ours is the one that asks again.
        if (lower.contains(u"3 incorrect"))
            m_attempt.refused(OutcomeCause::adminPasswordTries);
    } else if (lower.contains(u"sorry, try again") && m_sudoPrompts > 0 && m_sudoMayAsk) {
        // sudo asks again, whatever its prompt looks like.
        sudoAsks();
    }
}

void VPNController::readOutput()
{
    feed(m_process->readAllStandardOutput());
}

void VPNController::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // Debian's sstpc ends each log line with a NUL before the line feed.
    handleOutput(m_decoder.decode(bytes).remove(QChar(0)));
}

void VPNController::handleOutput(const QString &chunk)
{
    m_partialLine += chunk;
    // Lines are views into this copy, which stays valid whatever the observers of a line do.
    const QString buffer = m_partialLine;
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf(u'\n', start)) >= 0; start = end + 1) {
        qsizetype stop = end;
        if (stop > start && buffer[stop - 1] == u'\r')
            --stop;
        handleLine(QStringView(buffer).sliced(start, stop - start));
    }
    if (start > 0)
        m_partialLine = buffer.sliced(start);
    // sudo's prompt ends no line: it waits for the password after it. Ours, or sudo's own where the
    // administrator made it override ours (passprompt_override): "[sudo] password for alice: ".
    static const QRegularExpression ownPrompt = compiled(QStringLiteral("(?i)password[^\\n]*:\\s?$"));
    if (m_sudoMayAsk && m_partialLine.endsWith(TunnelCommand::sudoPrompt)) {
        m_partialLine.chop(TunnelCommand::sudoPrompt.size());
        sudoAsks();
    } else if (m_sudoMayAsk && ownPrompt.match(m_partialLine).hasMatch()) {
        m_partialLine.clear();
        sudoAsks();
    }
}

void VPNController::handleLine(QStringView line)
{
    // The tunnel client's tag before its messages, with the white space around it.
    static const QRegularExpression clientTag = compiled(QStringLiteral("\\s*sstpc\\[\\d+\\]:\\s?"));
    static const QRegularExpression localAddress = compiled(QStringLiteral("local\\s+IP address\\s+(\\S+)"));
    static const QRegularExpression remoteAddress =
        compiled(QStringLiteral("remote\\s+IP address\\s+(\\S+)"));
    // A name the kernel could have given (at most 15 characters), so that it is safe in a path.
    static const QRegularExpression usingInterface =
        compiled(QStringLiteral("^\\s*Using interface\\s+([A-Za-z0-9_-][A-Za-z0-9_.-]{0,14})\\s*$"));
    // pppd's count when the link ends.
    static const QRegularExpression pppCounted =
        compiled(QStringLiteral("^\\s*Sent (\\d+) bytes, received (\\d+) bytes\\.?\\s*$"));

    // A prompt answered earlier is sudo's, not part of its next line.
    while (line.startsWith(TunnelCommand::sudoPrompt))
        line = line.sliced(TunnelCommand::sudoPrompt.size());
    if (usesLauncher() && m_commandMayStart && line == TunnelCommand::launcherReady) {
        m_commandMayStart = false;
        launcherAsks();
        return;
    }
    const bool fromLauncher = usesLauncher() && line.startsWith(TunnelCommand::launcherTag);
    if (fromLauncher || line.contains(u"sstpc[")) {
        // sudo ran its command: what follows is no longer sudo's, and no prompt of sudo's comes.
        m_commandMayStart = false;
        m_sudoMayAsk = false;
        if (!usesLauncher())
            dropSecrets();
    }
    if (fromLauncher && line.startsWith(TunnelCommand::launcherRefused))
        m_attempt.refused(OutcomeCause::launcherRefused,
                          line.sliced(TunnelCommand::launcherRefused.size()).toString());

    // The recognised texts are sought in the lower-case copy; the patterns in the line as received.
    const QString lower = line.toString().toLower();
    if (m_commandMayStart)
        sudoSaid(lower);

    // The patterns run only on lines holding their fixed words: most lines hold none, and a
    // flood of them would otherwise spend most of its time in the expression engine.
    const bool fromSudo = lower.startsWith(u"sudo:") || lower.contains(u"sorry, try again");
    if (!fromSudo) {
        QStringView message = line;
        bool fromClient = line.startsWith(u"**Error:");
        if (const qsizetype tag = line.indexOf(u"sstpc["); tag >= 0) {
            appendLine(trimSpacesAndTabs(line.toString().replace(clientTag, QStringLiteral(" "))));
            // The message follows the tag; found without a second run of the expression, which a
            // flood of lines would feel.
            if (const qsizetype end = line.indexOf(u"]:", tag); end >= 0) {
                message = line.sliced(end + 2);
                fromClient = true;
            }
        } else {
            appendLine(trimSpacesAndTabs(line));
        }
        if (m_attempt.line(trimSpacesAndTabs(message), fromClient))
            emit stageChanged();
    }

    if (line.contains(u"IP address")) {
        if (auto address = captured(localAddress, line))
            setLocalIP(std::move(address));
        if (auto address = captured(remoteAddress, line))
            setRemoteIP(std::move(address));
    } else if (!fromSudo && line.contains(u"DNS address")) {
        static const QRegularExpression nameServer =
            compiled(QStringLiteral("(?:primary|secondary)\\s+DNS address\\s+(\\S+)"));
        if (auto address = captured(nameServer, line); address && !m_vpnNameServers.contains(*address))
            m_vpnNameServers << *address;
    }

    if (!fromSudo && line.contains(u"Using interface")) {
        if (auto name = captured(usingInterface, line)) {
            setInterfaceName(name);
            m_traffic.start(*name);
            m_traffic.sample();
        }
    } else if (!fromSudo && m_traffic.isRunning() && line.contains(u" bytes, received ")) {
        if (const QRegularExpressionMatch match = pppCounted.match(line); match.hasMatch())
            m_traffic.report({match.captured(2).toULongLong(), match.captured(1).toULongLong()});
    }

    // The tunnel is up once it has its local address: the client's "Connection Established" comes
    // seconds before pppd has one, and nothing goes through it until then. Until the address comes
    // the attempt is getting one; pppd gives up on its own when none comes.
    if (m_state == State::connecting && m_localIP) {
        m_attempt.markConnected();
        emit stageChanged();
        setConnectedSince(QDateTime::currentDateTime());
        setState(State::connected);
    } else if (m_state == State::connecting && lower.contains(u"connection established")) {
        if (m_attempt.established())
            emit stageChanged();
    }

    if (lower.contains(u"a password is required") || lower.contains(u"a terminal is required") ||
        lower.contains(u"no password was provided")) {
        if (!m_triedPasswordless || m_needsAdminPassword)
            return;
        setNeedsAdminPassword(true);
        appendOwnLine(tr("Administrator password needed."));
    } else if (lower.contains(u"incorrect password") && !m_adminPasswordWrong) {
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
    const QString rest = m_decoder.finish();
    if (!rest.isEmpty())
        handleOutput(rest);
    processEnded(exitCode);
}

void VPNController::processEnded(int code)
{
    if (!m_partialLine.isEmpty()) {
        const QString last = std::exchange(m_partialLine, QString());
        handleLine(last);
    }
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
    emit outcomeChanged();
    m_outcomeRevised = false;
}
