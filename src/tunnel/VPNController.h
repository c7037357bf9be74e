#pragma once

#include "common/TunnelRouting.h"
#include "platform/ExitStop.h"
#include "platform/SystemPaths.h"
#include "tunnel/AttemptTracker.h"
#include "tunnel/PrivateOptionsFile.h"
#include "tunnel/ServerCertificate.h"
#include "tunnel/SudoInput.h"
#include "tunnel/TrafficCounter.h"
#include "tunnel/TunnelLog.h"
#include "tunnel/TunnelOutputParser.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// Owns the tunnel process (sudo running sstpc), turns its output (read by TunnelOutputParser) into
// the connection state, the addresses and the log, and stops it on request.
class VPNController : public QObject
{
    Q_OBJECT

public:
    // The names are the words of the state that other programs read (RemoteStatus::stateWord).
    enum class State
    {
        disconnected,
        connecting,
        connected,
        disconnecting
    };
    Q_ENUM(State)

    static QString rawValue(State state);
    // The raw value looked up in the string table.
    static QString title(State state);

    struct Options
    {
        QString sudoPath = QStringLiteral("/usr/bin/sudo");
        // The root-side launcher sudo runs (TunnelLauncher::installed); empty: sudo runs the client
        // itself, the way that gives whoever may do it all of root.
        QString launcherPath;
        std::chrono::milliseconds stopGracePeriod{8000};
        // When the controller goes while the tunnel runs: how long each of the termination signal and
        // the interrupt is given before sudo is left to finish the stop on its own.
        std::chrono::milliseconds endWait{1000};
        // The per-user folder of the private pppd options file (PrivateOptionsFile::defaultFolder
        // on this machine); the caller chooses it.
        QString privateDir;
        // The program that stops the tunnel when the application ends without a word.
        QString watcherPath = ExitStop::watcherProgram();
        // Where the kernel's PPP support is looked for before a start; an empty release means the
        // running kernel's.
        SystemPaths system;
        QString kernelRelease;
        // Makes the check of the server's certificate; empty: the real one, with the system's store.
        std::function<std::unique_ptr<ServerCertificateCheck>()> certificateCheck;
        // The stage watchdog's clock, and the wall clock of the log's own lines.
        AttemptTracker::Clock clock = &std::chrono::steady_clock::now;
        std::function<QDateTime()> wallClock = &QDateTime::currentDateTime;
    };

    explicit VPNController(Options options, QObject *parent = nullptr);
    ~VPNController() override;

    // The server's certificate is checked first; the client starts only when the system trusts it
    // for the server's name or it is the pinned one. The routing goes to the launcher's scripts.
    void connect(const QString &server, const QString &username, const QString &password,
                 const QString &sstpcPath, const QString &adminPassword,
                 const std::optional<PinnedCertificate> &pinned = std::nullopt,
                 const TunnelRouting &routing = {});
    void disconnect();

    State state() const { return m_state; }
    const QString &log() const { return m_log.text(); }
    // The log's own signals tell what was appended and what was cut.
    const TunnelLog &tunnelLog() const { return m_log; }
    const std::optional<QString> &localIP() const { return m_localIP; }
    const std::optional<QString> &remoteIP() const { return m_remoteIP; }
    // The PPP interface pppd named ("ppp0"); absent until it does and after the end.
    const std::optional<QString> &interfaceName() const { return m_interfaceName; }
    // The name servers the VPN handed out (pppd's lines), for this attempt.
    const QStringList &vpnNameServers() const { return m_vpnNameServers; }
    // The bytes through that interface; read when asked, and once more at the end for the totals.
    TrafficCounter &traffic() { return m_traffic; }
    const TrafficCounter &traffic() const { return m_traffic; }
    const std::optional<QDateTime> &connectedSince() const { return m_connectedSince; }
    const std::optional<QString> &lastExit() const { return m_lastExit; }
    // The "Last result" line once disconnected: the outcome before the exit text, and what the tunnel
    // carried in all ("Ended: the link was lost — Exited — Received 1.2 MB, sent 300 kB"); empty
    // while an attempt runs and before the first.
    QString lastResult() const;
    // The same line without waiting for the state: for the listeners of the outcome, which is decided
    // just before the state becomes disconnected.
    QString endResult() const;
    bool needsAdminPassword() const { return m_needsAdminPassword; }
    // The launcher runs the tunnel (else sudo runs the client itself).
    bool usesLauncher() const { return !m_options.launcherPath.isEmpty(); }
    // An attempt is under way: the check of the server's certificate, or the tunnel process.
    bool hasProcess() const { return m_process != nullptr || m_checking; }
    // The process sudo runs as; 0 without one.
    qint64 processId() const;
    // How far the running attempt has got, and how long it has waited there.
    ConnectionStage stage() const { return m_attempt.stage(); }
    std::chrono::seconds stageWaited() const { return m_attempt.waited(); }
    // How the last attempt ended; absent while one runs and before the first.
    const std::optional<ConnectionOutcome> &outcome() const { return m_outcome; }
    // Set when an attempt stopped for the user to decide about the server's certificate.
    const std::optional<CertificateReview> &certificateReview() const { return m_certificateReview; }

    // The only fields written from outside: the password and certificate sheets closing, and Clear Log.
    void setNeedsAdminPassword(bool value);
    // The password sheet was cancelled: the attempt that asked for the password ends as cancelled,
    // not as waiting for one. Nothing happens unless that is how the last attempt ended; the sheet's
    // own flag is its closing's to clear.
    void cancelAdminPassword();
    // The outcome just set is a second word on the same attempt (the sheet was cancelled), not
    // another attempt's end.
    bool outcomeRevised() const { return m_outcomeRevised; }
    void setCertificateReview(std::optional<CertificateReview> value);
    void setLog(const QString &value);
    // A line of the application's own in the log, with the time, as the engine's are.
    void note(const QString &text) { appendOwnLine(text); }

    // The bytes of one read of the tunnel's output. The process's pipe is read into it; tests and
    // the benchmark hand it output without a process.
    void feed(QByteArrayView bytes);
    // An attempt that ended so, without a process: the card after each kind of failure, for tests.
    void setEnded(const ConnectionOutcome &outcome, const QString &exitText);

    static constexpr qsizetype logLimit = TunnelLog::limit;
    static constexpr qsizetype logKeep = TunnelLog::keep;

signals:
    // Each value signal is emitted when its values changed, once for all that changed together.
    void stateChanged();
    // The stage of the running attempt.
    void stageChanged();
    // The addresses, the interface, the connected time or the exit text.
    void detailsChanged();
    // An attempt ended, also one that stopped before anything ran (then the outcome may be
    // absent), or its outcome was revised (outcomeRevised). Emitted at every end, after the exit
    // text and the outcome are set and before the state becomes disconnected.
    void attemptEnded();
    // The controller's question for the user: the administrator password or the server's
    // certificate (needsAdminPassword, certificateReview).
    void questionChanged();

private:
    void setState(State value);
    void setLocalIP(std::optional<QString> value);
    void setRemoteIP(std::optional<QString> value);
    void setInterfaceName(std::optional<QString> value);
    void setConnectedSince(std::optional<QDateTime> value);
    void setLastExit(std::optional<QString> value);
    void setOutcome(std::optional<ConnectionOutcome> value);
    // The attempt ended: the details first, then the end.
    void announceEnd();
    void announceDetails();
    void announceStage();

    void append(QStringView text, QStringView end = {});
    void appendLine(QStringView text) { append(text, u"\n"); }
    // Zelvo's own lines carry the time as the client's do, so the log reads in one time line.
    QString timePrefix() const;
    void appendOwnLine(const QString &text) { append(timePrefix() + text, u"\n"); }
    // "[text]" and an empty line after it
    void appendMarker(const QString &text) { append(timePrefix() + u'[' + text + u']', u"\n\n"); }

    // What a connect was called with, kept while the server's certificate is checked.
    struct PendingStart
    {
        QString server;
        QString username;
        QString password;
        QString sstpcPath;
        QString adminPassword;
        std::optional<PinnedCertificate> pinned;
        TunnelRouting routing;
    };
    void onCheckFinished();
    void endBeforeStart(const ConnectionOutcome &outcome);
    void startClient(const PendingStart &pending, const QString &caFile);
    void readOutput();
    void handleLine(QStringView line);
    void sudoAsks();
    void launcherAsks();
    void dropSecrets();
    void onFinished(int exitCode);
    void processEnded(int code);
    // The controller goes: stop the tunnel through the signals sudo relays, never SIGKILL.
    void stopBeforeGoing();

    Options m_options;

    State m_state = State::disconnected;
    TunnelLog m_log;
    std::optional<QString> m_localIP;
    std::optional<QString> m_remoteIP;
    std::optional<QString> m_interfaceName;
    QStringList m_vpnNameServers;
    std::optional<QDateTime> m_connectedSince;
    std::optional<QString> m_lastExit;
    bool m_needsAdminPassword = false;

    QProcess *m_process = nullptr;
    int m_exitStop = 0; // the running tunnel's entry among what exit() stops
    bool m_stopRequested = false;
    bool m_triedPasswordless = false;
    TunnelOutputParser m_output;
    // A value of the details changed and was not announced yet; the stage last announced.
    bool m_detailsChanged = false;
    ConnectionStage m_announcedStage = ConnectionStage::checkingServer;

    // What goes into sudo's input when asked for, and only then: the administrator password when
    // sudo shows its prompt, the VPN password when the launcher says it waits for it. Wiped once
    // given and when the attempt ends.
    SudoInput m_input;
    QString m_adminPassword;
    QByteArray m_framedPassword;
    // sudo may still ask (it has not run its command yet): its prompt counts only then.
    bool m_sudoMayAsk = false;
    // sudo has not run its command yet: the lines are sudo's own.
    bool m_commandMayStart = false;
    int m_sudoPrompts = 0;
    // sudo did not take the password; consecutive such answers, up to sudo's three tries.
    bool m_adminPasswordWrong = false;
    int m_wrongAdminPasswords = 0;

    PrivateOptionsFile m_optionsFile;
    AttemptTracker m_attempt;
    TrafficCounter m_traffic;
    std::optional<ConnectionOutcome> m_outcome;
    bool m_outcomeRevised = false;
    std::optional<CertificateReview> m_certificateReview;
    std::unique_ptr<ServerCertificateCheck> m_check;
    PendingStart m_pending;
    bool m_checking = false;
};
