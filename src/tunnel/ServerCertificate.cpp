/*
 * Judges a server's certificate by opening a TLS connection that carries no application data, and
 * checks with OpenSSL whether a chain leads to a chosen authority. start() sets up a socket and a
 * timer whose signals run into decide() when there is a chain or an error list, and into fail()
 * when there is no connection. Both end in finish(), which closes the socket, stores the verdict
 * and emits finished() once per check. A check uses the members start() sets, so they belong to
 * one check at a time.
 */
#include "tunnel/ServerCertificate.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLocale>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

// Null when OpenSSL cannot parse the certificate, so callers test the result before use. d2i_X509
// moves the pointer it is given forward, which is why it gets a separate one and not the array's
// own.
X509Pointer toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Pointer(d2i_X509(nullptr, &bytes, der.size()), &X509_free);
}

// Goes by the CA flag OpenSSL reads from the certificate's extensions. A certificate that does not
// parse counts as no authority.
bool isAuthority(const QSslCertificate &certificate)
{
    const X509Pointer x509 = toX509(certificate);
    return x509 && (X509_get_extension_flags(x509.get()) & EXFLAG_CA) != 0;
}

// The chain (the server's certificate first) is issued up to the authority as its anchor, for the
// host when one is given.
bool leadsTo(const QSslCertificate &authority, const QList<QSslCertificate> &chain,
             const std::optional<QString> &host);

// The day is the user's local one: an expiry at 23:30 UTC on 1 March reads as 2 March in a zone
// one hour ahead.
QString dateText(const QDateTime &when)
{
    return QLocale().toString(when.toLocalTime().date(), QLocale::LongFormat);
}

// The system's complaints about a chain, in plain words, each once.
QStringList problemsOf(const QList<QSslError> &errors, const QString &host)
{
    QStringList problems;
    // Several error codes share one sentence, so the text is what gets compared: a missing local
    // issuer and an unverifiable first certificate together give a single line.
    const auto add = [&problems](const QString &problem) {
        if (!problems.contains(problem))
            problems << problem;
    };
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            add(ServerCertificateCheck::tr(
                "It is self-signed: no authority this system trusts vouches for it."));
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            add(ServerCertificateCheck::tr("It is issued by an authority this system does not trust."));
            break;
        case QSslError::HostNameMismatch:
            add(ServerCertificateCheck::tr("It is not made out for %1.").arg(host));
            break;
        case QSslError::NoError:
            break;
        default:
            add(error.errorString());
            break;
        }
    }
    return problems;
}

} // namespace

QString sha256Fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

ServerCertificateCheck::ServerCertificateCheck(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

// Detaches the handlers while the members they use still exist; as a child of this object the
// socket would otherwise go only in QObject's destructor, after them.
ServerCertificateCheck::~ServerCertificateCheck()
{
    closeSocket();
}

void ServerCertificateCheck::start(const ServerAddress &server, const std::optional<QSslCertificate> &pinned)
{
    // Drops a running check without a finished() for it.
    abort();
    m_server = server;
    m_pinned = pinned;
    m_review = {};
    m_reached = false;
    // Must be set before connecting, since finish() ignores whatever arrives while no check runs.
    m_running = true;

    m_socket = new QSslSocket(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!m_options.authorities.isEmpty())
        configuration.setCaCertificates(m_options.authorities);
    // Set here because the default configuration is shared by the whole process and could carry
    // another mode, while decide() reads an empty error list as the system's approval.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(configuration);
    // The name the certificate must be made out for, whatever the host resolves to.
    m_socket->setPeerVerifyName(server.host);

    QObject::connect(m_socket, &QSslSocket::encrypted, this,
                     [this] { decide(m_socket->peerCertificateChain(), {}); });
    QObject::connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        // The chain is there, and all the system has against it: nothing more is needed.
        decide(m_socket->peerCertificateChain(), errors);
    });
    QObject::connect(m_socket, &QAbstractSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError error) {
                         switch (error) {
                         case QAbstractSocket::HostNotFoundError:
                             fail(Failure::nameNotFound);
                             break;
                         case QAbstractSocket::ConnectionRefusedError:
                         case QAbstractSocket::SocketTimeoutError:
                         case QAbstractSocket::NetworkError:
                             fail(Failure::noAnswer);
                             break;
                         default:
                             // Something answered, but no TLS came of it.
                             fail(m_reached ? Failure::tlsFailed : Failure::noAnswer);
                             break;
                         }
                     });
    // Separates the two failures: a port that accepts the connection but speaks no TLS gives
    // tlsFailed, a host that never accepts it gives noAnswer.
    QObject::connect(m_socket, &QAbstractSocket::connected, this, [this] { m_reached = true; });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, this,
                     [this] { fail(m_reached ? Failure::tlsFailed : Failure::noAnswer); });
    // One limit for the whole attempt, from the name lookup to the end of the handshake.
    m_timer->start(m_options.timeout);
    // SNI carries the host name, as the client's own connection will.
    m_socket->connectToHostEncrypted(server.host, quint16(server.port), server.host);
}

// Emits nothing, so whoever waits for finished() hears no more of this check.
void ServerCertificateCheck::abort()
{
    closeSocket();
    m_running = false;
}

// Can be called repeatedly, as the pointers are cleared. It often runs inside a signal of the very
// socket or timer it closes, hence deleteLater() and not delete.
void ServerCertificateCheck::closeSocket()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_socket) {
        // Comes before abort(), so that signals raised by closing cannot reach fail() or decide().
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

// The order of the tests is the rule: dates first, then the pin, then the system's opinion. With a
// pin set, the system's approval alone is never enough.
void ServerCertificateCheck::decide(const QList<QSslCertificate> &chain, const QList<QSslError> &errors)
{
    if (chain.isEmpty()) {
        fail(Failure::tlsFailed);
        return;
    }
    // Afresh for every chain, so nothing of an earlier decision is left in it.
    m_review = CertificateReview{m_server, chain, {}, std::nullopt};
    const QSslCertificate &presented = chain.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (now < presented.effectiveDate() || now > presented.expiryDate()) {
        // The client refuses a certificate outside its dates even when it is pinned.
        m_review.problems
            << (now > presented.expiryDate()
                    ? tr("It expired on %1.").arg(dateText(presented.expiryDate()))
                    : tr("It is not valid before %1.").arg(dateText(presented.effectiveDate())));
        finish(Verdict::expired);
        return;
    }
    // The system's errors are not consulted here, so a self-signed certificate passes once pinned.
    // A pinned authority must also vouch for the host name; a pinned certificate that is no
    // authority can match only by being equal.
    if (m_pinned && (*m_pinned == presented || vouchesFor(*m_pinned, chain, m_server.host))) {
        finish(Verdict::pinned);
        return;
    }
    // A pin is the user's word for this server: another certificate is asked about even when the
    // system would vouch for it, or a wrongly issued one could take the pin's place unseen.
    if (errors.isEmpty() && !m_pinned) {
        finish(Verdict::systemTrusted);
        return;
    }
    m_review.problems = problemsOf(errors, m_server.host);
    if (m_pinned) {
        m_review.previous = m_pinned;
        if (errors.isEmpty())
            m_review.problems << tr("It is not the certificate you trusted for this server, though this "
                                    "system trusts it.");
    }
    finish(Verdict::needsReview);
}

std::optional<QSslCertificate> CertificateReview::authority() const
{
    // Walks from the far end down and stops before index 0, the server's own certificate: with
    // three certificates it tries 2, then 1. One the chain does not really lead to is passed over,
    // and no host is given because only the issuing matters here.
    for (qsizetype i = chain.size() - 1; i > 0; --i) {
        if (leadsTo(chain[i], chain, std::nullopt))
            return chain[i];
    }
    return std::nullopt;
}

bool vouchesFor(const QSslCertificate &authority, const QList<QSslCertificate> &chain, const QString &host)
{
    return leadsTo(authority, chain, host);
}

namespace {

bool leadsTo(const QSslCertificate &authority, const QList<QSslCertificate> &chain,
             const std::optional<QString> &host)
{
    // Also turns away a pinned server certificate, which must not act as an anchor for others.
    if (chain.isEmpty() || !isAuthority(authority))
        return false;
    const X509Pointer anchor = toX509(authority);
    const X509Pointer leaf = toX509(chain.first());
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> between(
        sk_X509_new_null(), [](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); });
    // Declared after the store and the stack so that it is destroyed before them: it only borrows
    // both.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            &X509_STORE_CTX_free);
    if (!anchor || !leaf || !store || !between || !context ||
        X509_STORE_add_cert(store.get(), anchor.get()) != 1)
        return false;
    // Starts at 1 because the server's certificate is the one being verified. These only help to
    // build the path and gain no trust by being here; one that does not parse is left out.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        // The stack owns what it took.
        if (X509Pointer x509 = toX509(chain[i]); x509 && sk_X509_push(between.get(), x509.get()) > 0)
            (void)x509.release();
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), between.get()) != 1)
        return false;
    // The authority may be an intermediate one: it is the anchor the user chose.
    X509_VERIFY_PARAM *parameters = X509_STORE_CTX_get0_param(context.get());
    // Without this flag OpenSSL would accept only a path that ends in a self-signed root.
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    // A wildcard must fill the whole label: *.example.com can match, w*.example.com cannot.
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray name = host.value_or(QString()).toUtf8();
    // An address is compared with the certificate's IP entries, a name with its DNS names, so each
    // needs its own call.
    const bool address = host && !QHostAddress(*host).isNull();
    if (host &&
        (address ? X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) != 1
                 : X509_VERIFY_PARAM_set1_host(parameters, name.constData(), size_t(name.size())) != 1))
        return false;
    // The result can also be 0 or negative; only 1 means a verified path, within its dates and for
    // the host when one was set.
    return X509_verify_cert(context.get()) == 1;
}

} // namespace

void ServerCertificateCheck::fail(Failure failure)
{
    m_failure = failure;
    finish(Verdict::unreachable);
}

// The first outcome wins and later ones are ignored. The state is complete before the signal goes
// out, so a slot may read the verdict or call start() again at once.
void ServerCertificateCheck::finish(Verdict verdict)
{
    if (!m_running)
        return;
    closeSocket();
    m_verdict = verdict;
    m_running = false;
    emit finished();
}
