// Drives the tunnel engine against a real server in the test machine, through the real sudo and
// sstpc, and records what it saw for the scenario to check, in the --out folder:
//   events.txt   every change of state, address and end text, with the seconds since the start
//   log.txt      the engine's log once it is done
//   summary.txt  key=value lines: connected, localIP, remoteIP (the last seen), lastExit, outcome
//                (the cause's name), headline and hint, adminRetry, trusted (a certificate was pinned on
//                first use), optionsFileLeft, optionsPathWhileConnected (the private path on the
//                way to Connected: gone, present, or none when it never came), watcherWhileConnected
//                (yes when the tunnel's watcher, zelvo-watcher, ran below the probe then)
// The first attempt goes without an administrator password, as the application's does; when sudo
// asks for one, it is made again with the password from --admin-password-file (with
// --wrong-admin-first, a wrong one first and then that one, when the engine asks again). With
// --launcher PATH, sudo runs that launcher instead of the client. With
// --trust-first-use, a certificate the engine asks about is pinned (in the user's trusted folder, as
// the application's trust sheet does) and the attempt made again; --pin FILE pins a certificate
// before the first attempt, as one trusted earlier. --networks and --dns-domains (comma-separated)
// send only those networks through the tunnel, as the settings editor's list does (--block-ipv6: its
// IPv6 choice); --hold-until FILE
// disconnects once FILE exists, after reading what the status card shows of the routes (traffic,
// nameServers and warnings in the summary); SIGTERM ends the probe as it ends Zelvo.
// Exit status: 0 once the tunnel has ended (by itself, or after --hold), 3 on --timeout, 2 on bad
// usage, 1 when the attempt could not start.
#include "common/ServerAddress.h"
#include "common/TunnelRouting.h"
#include "platform/QuitSignals.h"
#include "platform/SystemPaths.h"
#include "settings/TrustedCertificates.h"
#include "tunnel/AttemptTexts.h"
#include "tunnel/PrivateOptionsFile.h"
#include "tunnel/TunnelNetwork.h"
#include "tunnel/VPNController.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// Returns an empty string both when no path was given and when the file can't be opened, so
// callers can't tell the two apart; for the administrator password, empty means no second attempt
// with sudo's password. Trimming drops the newline that ends a text file, and with it spaces at
// either end of the secret.
QString readSecret(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString causeName(OutcomeCause cause)
{
    static const char *const names[] = {"endedByUser",
                                        "endedByServer",
                                        "linkLost",
                                        "ended",
                                        "cancelled",
                                        "adminPassword",
                                        "nameNotFound",
                                        "noAnswer",
                                        "notSstp",
                                        "certificateUntrusted",
                                        "certificateChanged",
                                        "certificateExpired",
                                        "certificateRefused",
                                        "pinUnreadable",
                                        "tlsFailed",
                                        "noKernelPpp",
                                        "authenticationRefused",
                                        "pppEnded",
                                        "serverAborted",
                                        "sudoRefused",
                                        "adminPasswordWrong",
                                        "adminPasswordTries",
                                        "sudoMissing",
                                        "launcherRefused",
                                        "clientFailed"};
    static_assert(std::size(names) == std::size_t(OutcomeCause::clientFailed) + 1);
    return QString::fromLatin1(names[std::size_t(cause)]);
}

// Only an unset value becomes "none"; a value that is set but empty stays empty.
QString orNone(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("none");
}

struct Settings
{
    QString server;
    QString user;
    QString password;
    QString adminPassword;
    std::optional<int> holdMs;
    QDir out;
    bool trustFirstUse = false;
    QString pinFile;
    QString launcher;
    bool wrongAdminFirst = false;
    // With trustFirstUse: the authority of the presented chain, as the sheet's "Trust the Authority".
    bool trustAuthority = false;
    TunnelRouting routing;
    QString holdUntil;
};

class Probe
{
public:
    explicit Probe(Settings settings)
        : m_settings(std::move(settings)), m_vpn(controllerOptions(m_settings)),
          // Made before any attempt, so the file it clears is not there yet.
          m_optionsFile(PrivateOptionsFile(controllerOptions(m_settings).privateDir).path())
    {
        m_events.setFileName(m_settings.out.filePath(QStringLiteral("events.txt")));
        m_clock.start();
        QObject::connect(&m_vpn, &VPNController::stateChanged, [this] { onState(); });
        QObject::connect(&m_vpn, &VPNController::detailsChanged, [this] {
            onAddress();
            if (m_vpn.interfaceName())
                m_seenInterface = m_vpn.interfaceName();
        });
        QObject::connect(&m_vpn, &VPNController::stageChanged, [this] {
            if (m_vpn.hasProcess())
                record(QStringLiteral("stage"), AttemptTexts::stage(m_vpn.stage()));
        });
        QObject::connect(&m_vpn, &VPNController::questionChanged, [this] {
            if (const auto &review = m_vpn.certificateReview())
                record(review->changed() ? QStringLiteral("changed") : QStringLiteral("review"),
                       review->problems.join(u' '));
        });
        QObject::connect(&m_vpn, &VPNController::attemptEnded, [this] {
            if (m_vpn.lastExit())
                record(QStringLiteral("lastExit"), *m_vpn.lastExit());
            if (m_vpn.outcome())
                record(QStringLiteral("outcome"), causeName(m_vpn.outcome()->cause));
        });
    }

    // Opens events.txt first, because record() writes to it, and stores the certificate before
    // attempt(), which looks for a pin. False means no attempt was made.
    bool start()
    {
        if (!m_events.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        if (!m_settings.pinFile.isEmpty()) {
            // A file may hold several certificates; the first alone is pinned, and a file with
            // none makes the start fail.
            const QList<QSslCertificate> given = QSslCertificate::fromPath(m_settings.pinFile);
            if (given.isEmpty() || !m_trusted.pin(server(), given.first()))
                return false;
            record(QStringLiteral("pinned"), sha256Fingerprint(given.first()));
        }
        attempt(QString());
        return true;
    }

    void giveUp()
    {
        record(QStringLiteral("timeout"), QStringLiteral("disconnecting"));
        // Set before disconnecting, because with a process running it is onState() that later
        // leaves the loop, and it passes this status on. Without a process no further state change
        // can be relied on, so the loop is left at once.
        m_status = 3;
        if (m_vpn.hasProcess())
            m_vpn.disconnect();
        else
            QCoreApplication::exit(m_status);
    }

    void writeResults()
    {
        QFile log(m_settings.out.filePath(QStringLiteral("log.txt")));
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.write(m_vpn.log().toUtf8());
        QFile summary(m_settings.out.filePath(QStringLiteral("summary.txt")));
        if (!summary.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return;
        QTextStream text(&summary);
        const std::optional<ConnectionOutcome> &outcome = m_vpn.outcome();
        text << "connected=" << (m_connected ? "yes" : "no") << '\n'
             << "localIP=" << orNone(m_seenLocal) << '\n'
             << "remoteIP=" << orNone(m_seenRemote) << '\n'
             << "lastExit=" << orNone(m_vpn.lastExit()) << '\n'
             << "outcome=" << (outcome ? causeName(outcome->cause) : QStringLiteral("none")) << '\n'
             << "headline=" << (outcome ? AttemptTexts::headline(*outcome) : QStringLiteral("none")) << '\n'
             << "hint=" << (outcome ? AttemptTexts::hint(*outcome) : QStringLiteral("none")) << '\n'
             << "adminRetry=" << (m_adminRetry ? "yes" : "no") << '\n'
             << "trusted=" << (m_trustedOnFirstUse ? "yes" : "no") << '\n'
             << "optionsFileLeft=" << (QFileInfo::exists(m_optionsFile) ? "yes" : "no") << '\n'
             << "optionsPathWhileConnected=" << m_optionsPathWhileConnected << '\n'
             << "watcherWhileConnected=" << (m_watcherWhileConnected ? "yes" : "no") << '\n'
             << "interface=" << orNone(m_seenInterface) << '\n'
             << "interfaceAfterEnd=" << orNone(m_vpn.interfaceName()) << '\n'
             << "totalsAfterEnd=" << (m_vpn.traffic().endTotals() ? "yes" : "no") << '\n'
             << "traffic=" << m_network.value(0, QStringLiteral("none")) << '\n'
             << "nameServers=" << m_network.value(1, QStringLiteral("none")) << '\n'
             << "warnings=" << (m_network.value(2).isEmpty() ? QStringLiteral("none") : m_network.value(2))
             << '\n';
    }

    // A child of this process runs the watcher program.
    static bool watcherRuns()
    {
        const QString self = QString::number(QCoreApplication::applicationPid());
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // "pid (name) state ppid ..."
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1] == self.toLatin1() &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                    .symLinkTarget()
                    .endsWith(u"/zelvo-watcher"))
                return true;
        }
        return false;
    }

    static VPNController::Options controllerOptions(const Settings &settings)
    {
        VPNController::Options options;
        options.launcherPath = settings.launcher;
        options.privateDir = PrivateOptionsFile::defaultFolder(SystemPaths());
        return options;
    }

private:
    // Writes one line of seconds, kind and value: at 4230 ms a hold that ends gives "4.2 user
    // disconnect".
    void record(const QString &what, const QString &value)
    {
        QTextStream(&m_events) << QString::number(double(m_clock.elapsed()) / 1000.0, 'f', 1) << ' ' << what
                               << ' ' << value << '\n';
        // The temporary stream has handed its text to the file by now; flushing here keeps
        // events.txt current even if the probe is killed midway.
        m_events.flush();
    }

    ServerAddress server() const { return ServerAddress::parse(m_settings.server); }

    void attempt(const QString &adminPassword)
    {
        // As the application's model does: the pin of this server, if there is one.
        std::optional<PinnedCertificate> pinned;
        if (auto certificate = m_trusted.pinned(server()))
            pinned = PinnedCertificate{*certificate, m_trusted.pathFor(server()), {}};
        m_vpn.connect(m_settings.server, m_settings.user, m_settings.password,
                      QStringLiteral("/usr/sbin/sstpc"), adminPassword, pinned, m_settings.routing);
        if (!m_vpn.hasProcess()) {
            record(QStringLiteral("failed"), m_vpn.log().trimmed().section(u'\n', -1));
            m_status = 1;
            QCoreApplication::exit(m_status);
        }
    }

    void onState()
    {
        if (m_vpn.state() == m_lastState)
            return;
        m_lastState = m_vpn.state();
        record(QStringLiteral("state"), VPNController::rawValue(m_lastState));
        if (m_lastState == VPNController::State::connected) {
            m_connected = true;
            // pppd read its options long before: the password is no longer at the path.
            m_optionsPathWhileConnected = QFileInfo::exists(m_optionsFile) ? "present" : "gone";
            m_watcherWhileConnected = watcherRuns();
        }
        if (m_lastState != VPNController::State::disconnected)
            return;
        if (m_vpn.certificateReview() && m_settings.trustFirstUse && !m_trustedOnFirstUse &&
            !m_vpn.certificateReview()->changed()) {
            // What the trust sheet does when the user trusts the certificate.
            m_trustedOnFirstUse = true;
            const CertificateReview review = *m_vpn.certificateReview();
            m_vpn.setCertificateReview(std::nullopt);
            const std::optional<QSslCertificate> chosen =
                m_settings.trustAuthority ? review.authority() : std::optional(review.presented());
            if (!chosen || !m_trusted.pin(review.server, *chosen)) {
                record(QStringLiteral("failed"), QStringLiteral("the pin could not be written"));
                QCoreApplication::exit(1);
                return;
            }
            record(QStringLiteral("trusted"), sha256Fingerprint(*chosen));
            QTimer::singleShot(0, &m_vpn, [this] { attempt(QString()); });
            return;
        }
        if (m_vpn.needsAdminPassword() && m_adminAnswers < (m_settings.wrongAdminFirst ? 2 : 1) &&
            !m_settings.adminPassword.isEmpty()) {
            // What the password sheet does when the user gives the password.
            const bool wrong = m_settings.wrongAdminFirst && m_adminAnswers == 0;
            ++m_adminAnswers;
            m_adminRetry = true;
            m_vpn.setNeedsAdminPassword(false);
            record(QStringLiteral("retry"), wrong ? QStringLiteral("with a wrong administrator password")
                                                  : QStringLiteral("with the administrator password"));
            const QString answer = wrong ? QStringLiteral("not the password") : m_settings.adminPassword;
            QTimer::singleShot(0, &m_vpn, [this, answer] { attempt(answer); });
            return;
        }
        QCoreApplication::exit(m_status);
    }

    void onAddress()
    {
        if (m_vpn.localIP() != m_lastLocal) {
            m_lastLocal = m_vpn.localIP();
            record(QStringLiteral("localIP"), orNone(m_lastLocal));
            if (m_lastLocal)
                m_seenLocal = m_lastLocal;
        }
        if (m_vpn.remoteIP() != m_lastRemote) {
            m_lastRemote = m_vpn.remoteIP();
            record(QStringLiteral("remoteIP"), orNone(m_lastRemote));
            if (m_lastRemote)
                m_seenRemote = m_lastRemote;
        }
        if (!m_settings.holdUntil.isEmpty() && !m_holding && m_vpn.localIP() && m_vpn.remoteIP()) {
            m_holding = true;
            auto *poll = new QTimer(&m_vpn);
            QObject::connect(poll, &QTimer::timeout, &m_vpn, [this, poll] {
                if (!QFileInfo::exists(m_settings.holdUntil))
                    return;
                poll->stop();
                // What the status card reads while the tunnel is up.
                const TunnelNetwork now = TunnelNetwork::read(m_vpn.interfaceName().value_or(QString()),
                                                              m_vpn.remoteIP().value_or(QString()));
                m_network = {now.trafficText(), now.nameServers.join(u','),
                             now.warnings(m_settings.routing, m_vpn.vpnNameServers()).join(u' ')};
                record(QStringLiteral("user"), QStringLiteral("disconnect"));
                m_vpn.disconnect();
            });
            poll->start(200);
        }
        if (m_settings.holdMs && !m_holding && m_vpn.localIP() && m_vpn.remoteIP()) {
            m_holding = true;
            QTimer::singleShot(*m_settings.holdMs, &m_vpn, [this] {
                record(QStringLiteral("user"), QStringLiteral("disconnect"));
                m_vpn.disconnect();
            });
        }
    }

    Settings m_settings;
    VPNController m_vpn;
    QString m_optionsFile;
    QFile m_events;
    QElapsedTimer m_clock;
    int m_status = 0;
    bool m_connected = false;
    const char *m_optionsPathWhileConnected = "none";
    bool m_watcherWhileConnected = false;
    bool m_adminRetry = false;
    int m_adminAnswers = 0;
    bool m_trustedOnFirstUse = false;
    TrustedCertificates m_trusted{TrustedCertificates::defaultFolder(SystemPaths())};
    bool m_holding = false;
    // The card's routes, name servers and warnings, read before --hold-until's disconnect.
    QStringList m_network;
    VPNController::State m_lastState = VPNController::State::disconnected;
    std::optional<QString> m_lastLocal;
    std::optional<QString> m_lastRemote;
    std::optional<QString> m_seenLocal;
    std::optional<QString> m_seenInterface;
    std::optional<QString> m_seenRemote;
};

} // namespace

// Built with the sanitizers, the probe carries their settings into the guest, whose scenarios start
// it with a clean environment: any report ends it with a status the scenario sees.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=86";
}
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:exitcode=87";
}
#endif

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption server(u"server"_s, u"host[:port] of the SSTP server"_s, u"server"_s);
    const QCommandLineOption user(u"user"_s, u"the VPN account"_s, u"name"_s);
    const QCommandLineOption password(u"password-file"_s, u"file holding the VPN password"_s, u"file"_s);
    const QCommandLineOption admin(u"admin-password-file"_s, u"file holding the sudo password"_s, u"file"_s);
    const QCommandLineOption hold(u"hold"_s, u"disconnect this long after both addresses came"_s,
                                  u"seconds"_s);
    const QCommandLineOption timeout(u"timeout"_s, u"give up after this long"_s, u"seconds"_s, u"90"_s);
    const QCommandLineOption out(u"out"_s, u"folder for the records"_s, u"folder"_s);
    const QCommandLineOption trust(u"trust-first-use"_s,
                                   u"pin a certificate the engine asks about, and go on"_s);
    const QCommandLineOption pin(u"pin"_s, u"pin this certificate for the server first"_s, u"file"_s);
    const QCommandLineOption launcher(u"launcher"_s, u"the root-side launcher sudo runs"_s, u"path"_s);
    const QCommandLineOption wrongFirst(u"wrong-admin-first"_s, u"answer sudo with a wrong password first"_s);
    const QCommandLineOption authority(u"trust-authority"_s, u"on first use, trust the chain's authority"_s);
    const QCommandLineOption networks(u"networks"_s, u"only these networks through the tunnel"_s, u"list"_s);
    const QCommandLineOption domains(u"dns-domains"_s, u"the VPN's name servers for these domains"_s,
                                     u"list"_s);
    const QCommandLineOption holdUntil(u"hold-until"_s, u"disconnect once this file exists"_s, u"file"_s);
    const QCommandLineOption blockIpv6(u"block-ipv6"_s, u"block the IPv6 the tunnel does not carry"_s);
    parser.addOptions({server, user, password, admin, hold, timeout, out, trust, pin, launcher, wrongFirst,
                       authority, networks, domains, holdUntil, blockIpv6});
    parser.process(app);
    if (!parser.isSet(server) || !parser.isSet(user) || !parser.isSet(out)) {
        std::fputs("--server, --user and --out are required\n", stderr);
        return 2;
    }

    Settings settings{parser.value(server),
                      parser.value(user),
                      readSecret(parser.value(password)),
                      readSecret(parser.value(admin)),
                      std::nullopt,
                      QDir(parser.value(out)),
                      parser.isSet(trust),
                      parser.value(pin),
                      parser.value(launcher),
                      parser.isSet(wrongFirst),
                      parser.isSet(authority),
                      {},
                      parser.value(holdUntil)};
    if (parser.isSet(networks)) {
        const auto listed = TunnelRouting::parseNetworks(parser.value(networks));
        const auto named = TunnelRouting::parseDomains(parser.value(domains));
        if (!listed || !named) {
            std::fputs("bad --networks or --dns-domains\n", stderr);
            return 2;
        }
        settings.routing = {false, listed.value(), named.value(), false};
    }
    settings.routing.blockIpv6 = parser.isSet(blockIpv6);
    if (parser.isSet(hold))
        settings.holdMs = int(parser.value(hold).toDouble() * 1000);
    QDir().mkpath(settings.out.path());

    Probe probe(std::move(settings));
    if (!probe.start()) {
        std::fputs("cannot write to the --out folder\n", stderr);
        return 2;
    }
    QTimer::singleShot(int(parser.value(timeout).toDouble() * 1000), &app, [&probe] { probe.giveUp(); });
    // As Zelvo does: the loop ends, and the engine stops the tunnel as it goes.
    QuitSignals quit;
    QObject::connect(&quit, &QuitSignals::quitRequested, &app, [] { QCoreApplication::exit(0); });
    const int status = app.exec();
    probe.writeResults();
    return status;
}
