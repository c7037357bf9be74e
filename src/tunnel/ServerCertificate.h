#pragma once

#include "common/ServerAddress.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QSslSocket;
class QTimer;

// "AB:CD:…": the certificate's SHA-256 fingerprint in colon-separated upper-case hex.
QString sha256Fingerprint(const QSslCertificate &certificate);

// A certificate the user trusted for a server, and the file the client is to check it against.
struct PinnedCertificate
{
    QSslCertificate certificate;
    QString file;
    // Why the pin that is there cannot be used; nothing connects then.
    QString problem;
};

// What the user is asked to decide about a server's certificate before anything is sent to it.
struct CertificateReview
{
    ServerAddress server;
    // As the server presented them: the server's own certificate first.
    QList<QSslCertificate> chain;
    // Why the system does not trust it, in plain words: "it is self-signed", "it is not valid for
    // vpn.example.com", "it expired on 1 March 2026", ...
    QStringList problems;
    // The certificate trusted before for this server, when the presented one differs from it.
    std::optional<QSslCertificate> previous;

    const QSslCertificate &presented() const { return chain.first(); }
    bool changed() const { return previous.has_value(); }
    // The authority furthest up the presented chain (its root when the server sends it), which the
    // user may trust for this server in place of the server's own certificate; none for a
    // certificate that came alone.
    std::optional<QSslCertificate> authority() const;
    bool operator==(const CertificateReview &) const = default;
};

// The chain (the server's own certificate first) leads to the authority, for the host: what an
// authority the user trusted for a server vouches for.
bool vouchesFor(const QSslCertificate &authority, const QList<QSslCertificate> &chain, const QString &host);

// Opens a TLS connection of its own to the server (SNI with the host name), takes the chain and
// closes it again without sending anything, then says whether the client may be started and with
// which trust: the certificate the user pinned when it is the one presented, else, for a server
// without a pin, the system's store when the chain is valid for the host name there.
class ServerCertificateCheck : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The authorities the system trusts; empty: the system's own store. Tests give their own.
        QList<QSslCertificate> authorities;
        std::chrono::milliseconds timeout{15000};
    };

    enum class Verdict
    {
        systemTrusted, // valid for the host under the system's store
        pinned,        // the presented certificate is the pinned one, or the pinned authority's for the host
        needsReview,   // the user must decide: review() says what and why
        expired,       // outside its dates: the client refuses such a certificate even when pinned
        unreachable,   // no TLS connection: failure() says how
    };
    Q_ENUM(Verdict)

    // How the connection failed, in the words of the attempt's outcomes.
    enum class Failure
    {
        nameNotFound,
        noAnswer,
        tlsFailed,
    };
    Q_ENUM(Failure)

    explicit ServerCertificateCheck(Options options, QObject *parent = nullptr);
    ~ServerCertificateCheck() override;

    // Starts a check; a running one is abandoned. pinned: the certificate trusted before for this
    // server, if any. finished() follows once (a check that needs no network may finish at once).
    virtual void start(const ServerAddress &server, const std::optional<QSslCertificate> &pinned);
    virtual void abort();
    bool isRunning() const { return m_running; }

    Verdict verdict() const { return m_verdict; }
    Failure failure() const { return m_failure; }
    const CertificateReview &review() const { return m_review; }

signals:
    void finished();

protected:
    // The decision on a chain the server presented, and the errors the system's check found in it.
    void decide(const QList<QSslCertificate> &chain, const QList<QSslError> &errors);
    void fail(Failure failure);
    void finish(Verdict verdict);

    ServerAddress m_server;
    std::optional<QSslCertificate> m_pinned;
    bool m_running = false;

private:
    void closeSocket();

    Options m_options;
    QSslSocket *m_socket = nullptr;
    bool m_reached = false; // the TCP connection was made
    QTimer *m_timer = nullptr;
    Verdict m_verdict = Verdict::unreachable;
    Failure m_failure = Failure::noAnswer;
    CertificateReview m_review;
};
