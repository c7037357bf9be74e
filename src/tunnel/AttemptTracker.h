#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

// How far an attempt has got, from the client's and pppd's own lines, in the order they come.
enum class ConnectionStage
{
    checkingServer,   // our own look at the server's certificate, before anything starts
    waitingForClient, // sudo and the client starting
    resolving,        // the client looks the server's name up
    connecting,       // TCP to the server
    securing,         // TLS and the server's certificate
    sstpHandshake,    // the HTTP request and the SSTP call set-up
    pppNegotiation,   // the PPP link
    authentication,   // the user name and password
    addresses,        // authenticated: getting an address from pppd
    connected         // the local address is there: the tunnel is up
};

enum class OutcomeCause
{
    // The tunnel came up, then ended:
    endedByUser,
    endedByServer,
    linkLost,
    ended,     // by itself, with no word why
               // It never came up:
    cancelled, // the user stopped it while it was connecting
    adminPassword,
    nameNotFound,
    noAnswer,
    notSstp,
    certificateUntrusted, // the user has not trusted it (yet): the review sheet asks
    certificateChanged,   // not the one the user trusted before
    certificateExpired,   // outside its dates, which the client never accepts
    certificateRefused,   // the client refused it after our check passed
    pinUnreadable,        // the trusted certificate's file is there but cannot be used (detail: why)
    tlsFailed,
    noKernelPpp,
    authenticationRefused,
    pppEnded,
    // the server ended the call before the tunnel was up
    serverAborted,
    // sudo's answers before anything ran as root: the account may not run the tunnel through sudo
    sudoRefused,
    adminPasswordWrong, // sudo did not take the administrator password; the sheet asks again
    adminPasswordTries, // sudo's three tries were all wrong
    sudoMissing,
    launcherRefused, // the launcher refused a field (detail: its words)
    clientFailed     // none of the above; stays last (the outcome words end with it)
};

// How one attempt ended.
struct ConnectionOutcome
{
    OutcomeCause cause = OutcomeCause::ended;
    // The server's port, for the no-answer text.
    int port = 443;
    // pppd's last telling line for an early PPP end; the end date for an expired certificate; the
    // launcher's reason for a refusal; the account's name for sudo's refusal.
    QString detail;

    // It never came up, and not because the user stopped it.
    bool failed() const;
    // It came up before it ended.
    bool wasConnected() const;
    bool operator==(const ConnectionOutcome &) const = default;
};

// Follows one attempt from its start to its end: fed each line (the client's tag removed) as it
// arrives, it keeps the stage, and decides the outcome once the process has ended.
class AttemptTracker
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit AttemptTracker(Clock clock = &std::chrono::steady_clock::now);

    // A new attempt to host[:port], which begins with the check of the server's certificate.
    void start(const QString &server);
    // The check passed and the client runs. Returns whether the stage changed.
    bool clientStarted() { return advance(ConnectionStage::waitingForClient); }
    // fromClient: the line carried the client's tag (pppd's lines do not). Returns whether the
    // stage changed.
    bool line(QStringView text, bool fromClient);
    // sudo or the launcher refused before anything ran as root: that is how the attempt ends, whatever
    // the exit status says. The first refusal counts.
    void refused(OutcomeCause cause, const QString &detail = {});
    // The client says the call is set up; the tunnel still waits for its address. Returns whether
    // the stage changed.
    bool established() { return advance(ConnectionStage::addresses); }
    // The tunnel has its local address: it is up.
    void markConnected();
    ConnectionOutcome finish(int exitCode, bool stopRequested, bool needsAdminPassword) const;

    ConnectionStage stage() const { return m_stage; }
    // How long the current stage has gone without progress.
    std::chrono::seconds waited() const;

    // A stage without progress this long is said to be waiting.
    static constexpr std::chrono::seconds stallAfter{15};

private:
    bool advance(ConnectionStage to);

    Clock m_clock;
    ConnectionStage m_stage = ConnectionStage::checkingServer;
    std::chrono::steady_clock::time_point m_stageSince{};
    int m_port = 443;
    bool m_connected = false;
    // What the lines have told so far; the first telling failure wins, but pppd's refusal of the
    // password wins over the abort that may follow it.
    std::optional<OutcomeCause> m_failure;
    bool m_authenticationRefused = false;
    std::optional<OutcomeCause> m_end;
    std::optional<ConnectionOutcome> m_refused;
    QString m_pppLastLine;
    bool m_pppTerminated = false;
};
