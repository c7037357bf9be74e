/*
 * Joins the saved settings, the key store, the owner check and the tunnel controller into what
 * Connect, Edit Config and a save do. The constructor loads settings and preferences, looks for a
 * leftover tunnel and ties the controller's signals to the reconnector. Key store work goes
 * through callKeyStore to the worker and comes back as a continuation on the main thread, so
 * connecting, saving and editing can finish after their call has returned. m_config, m_password
 * and the problem texts are the shared state. A save writes the file first and changes that state
 * afterwards, so a failed write leaves the model as it was.
 */
#include "app/AppModel.h"

#include "app/LoginItem.h"
#include "app/Reconnector.h"
#include "common/ServerAddress.h"
#include "components/SetupChecker.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/FileManager.h"
#include "platform/FprintdBiometrics.h"
#include "platform/KeyStore.h"
#include "platform/KeyStoreWorker.h"
#include "platform/LogindNetworkManagerEvents.h"
#include "platform/OwnerAuth.h"
#include "platform/PackageKitInstaller.h"
#include "platform/PamOwnerAuth.h"
#include "platform/ProcessTable.h"
#include "platform/SecretServiceKeyStore.h"
#include "platform/SecureMemory.h"
#include "platform/SystemEvents.h"
#include "platform/Terminal.h"
#include "platform/TunnelLauncher.h"
#include "settings/SecretBox.h"
#include "settings/TrustedCertificates.h"
#include "tunnel/LeftoverTunnel.h"
#include "tunnel/OutcomeHistory.h"
#include "tunnel/PrivateOptionsFile.h"

#include <QPointer>

#include <unistd.h>

namespace {

// A secret handed between threads in one copy, wiped when the last holder lets go.
struct SharedSecret
{
    explicit SharedSecret(QString value) : text(std::move(value)) {}
    ~SharedSecret() { wipe(text); }
    // Holders share one object through a shared_ptr. A copied object would keep text of its own,
    // with a separate lifetime and wipe.
    SharedSecret(const SharedSecret &) = delete;
    SharedSecret &operator=(const SharedSecret &) = delete;

    QString text;
};

} // namespace

// These four need the complete service types, because unique_ptr deletes through them; the
// platform headers included above provide that. A new service held by unique_ptr needs its header
// here too.
AppModel::Services::Services() = default;
AppModel::Services::Services(Services &&) noexcept = default;
AppModel::Services &AppModel::Services::operator=(Services &&) noexcept = default;
AppModel::Services::~Services() = default;

// Each path comes from the one services.paths, so the parts agree on where the system's files are.
// The order matters in two places: launch.autostart shares the autostart service, and
// services.processes shares the launch context's process table, so each must be built before it is
// handed on.
AppModel::Services AppModel::Services::system(PasswordPrompt &prompt,
                                              std::unique_ptr<FileManager> fileManager)
{
    Services services;
    services.keys = std::make_unique<SecretServiceKeyStore>();
    services.ownerAuth = std::make_unique<PamOwnerAuth>(prompt, PamOwnerAuth::Options{services.paths, {}});
    services.autostart =
        std::make_shared<XdgAutostartService>(XdgAutostartService::Options{services.paths, {}});
    services.biometrics = std::make_unique<FprintdBiometrics>(QDBusConnection::systemBus());
    services.terminal = std::make_unique<ExecTerminal>(services.paths);
    services.packages = std::make_unique<PackageKitInstaller>(QDBusConnection::systemBus());
    services.fileManager = std::move(fileManager);
    services.launch.environment = LaunchContext::takeSystemEnvironment();
    services.launch.cgroupFile = services.paths.at(QStringLiteral("/proc/self/cgroup"));
    services.launch.autostart = services.autostart;
    services.launch.processes =
        std::make_shared<ProcProcessTable>(services.paths.at(QStringLiteral("/proc")));
    services.launch.now = [] { return QDateTime::currentDateTimeUtc(); };
    services.processes = services.launch.processes;
    services.events = std::make_unique<LogindNetworkManagerEvents>(QDBusConnection::systemBus());
    services.vpn.privateDir = PrivateOptionsFile::defaultFolder(services.paths);
    services.vpn.launcherPath = TunnelLauncher::installed(services.paths);
    services.vpn.system = services.paths;
    return services;
}

// The build order follows what each part needs: the controller comes before the outcome history
// and the reconnector, and the settings and preferences are read before the steps that use them.
AppModel::AppModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    m_vpn = new VPNController(m_services.vpn, this);
    m_outcomes = new OutcomeHistory(*m_vpn, m_services.vpn.wallClock, this);
    // The search gets the same sudoPath, privateDir and launcherPath as the controller, so both
    // work from the same places. Its result counts later: connect() does nothing while a leftover
    // tunnel is present.
    LeftoverTunnel::Options leftover;
    leftover.sudoPath = m_services.vpn.sudoPath;
    leftover.privateDir = m_services.vpn.privateDir;
    leftover.processes = m_services.processes;
    leftover.launcherPath = m_services.vpn.launcherPath;
    leftover.recordsDir = m_services.paths.at(TunnelLauncher::records.toString());
    leftover.networkStateDir = m_services.paths.at(TunnelLauncher::networkStateDir());
    leftover.user = ::getuid();
    m_leftover = new LeftoverTunnel(std::move(leftover), this);
    m_leftover->find();
    // Biometrics, terminal, packages and, below, the key store are moved out, so these members of
    // m_services are null from here on. Use them through m_setup and m_keys. The autostart service
    // stays, because LoginItem is given only a reference to it.
    m_setup = new SetupChecker(m_services.paths, std::move(m_services.biometrics),
                               std::move(m_services.terminal), std::move(m_services.packages), this);
    m_loginItem = new LoginItem(*m_services.autostart, this);
    m_keys = new KeyStoreWorker(std::move(m_services.keys), this);
    m_trusted = std::make_unique<TrustedCertificates>(TrustedCertificates::defaultFolder(m_services.paths));

    // There are three outcomes: a file that was read gives its record, no file gives the empty
    // record without a problem, and an unreadable file gives the empty record with
    // m_settingsProblem set. That last mark keeps recheckSetup() from overwriting the file and
    // makes store() keep a copy first.
    if (auto found = ConfigStore::read(m_services.paths); found) {
        m_config = found.value().value_or(ConfigStore::emptyConfig(m_services.paths));
    } else {
        m_config = ConfigStore::emptyConfig(m_services.paths);
        m_settingsProblem = found.error();
    }
    Preferences::Loaded preferences = Preferences::read(m_services.paths);
    m_preferences = std::move(preferences.preferences);
    m_preferencesProblem = std::move(preferences.problem);

    // The reconnector knows the tunnel only through these callbacks. Its tries go through
    // AppModel::connect with an empty administrator password, so they meet the same checks as a
    // click on Connect.
    Reconnector::Tunnel tunnel;
    tunnel.connect = [this] { connect(QString()); };
    tunnel.disconnect = [this] { m_vpn->disconnect(); };
    tunnel.running = [this] { return m_vpn->hasProcess(); };
    tunnel.stopping = [this] { return m_vpn->state() == VPNController::State::disconnecting; };
    tunnel.note = [this](const QString &text) { m_vpn->note(text); };
    m_reconnector =
        new Reconnector(std::move(tunnel), m_services.reconnectTimer, m_services.events.get(), this);
    m_reconnector->setEnabled(m_preferences.reconnectAutomatically);
    // QObject::connect is spelled out because AppModel::connect hides the inherited name inside
    // this class. An end without an outcome is not passed on.
    QObject::connect(m_vpn, &VPNController::attemptEnded, m_reconnector, [this] {
        if (const std::optional<ConnectionOutcome> &outcome = m_vpn->outcome())
            m_reconnector->attemptEnded(*outcome, m_vpn->endResult());
    });
    QObject::connect(m_vpn, &VPNController::stateChanged, m_reconnector, [this] {
        if (m_vpn->state() == VPNController::State::connected)
            m_reconnector->connected();
    });
    // Comes last: it needs m_setup and the loaded m_config, and it reads m_settingsProblem to
    // decide whether an adopted path may be written to the file.
    recheckSetup();
    if (m_setup->missingRequired())
        m_setup->setShowSetup(true);
}

bool AppModel::reconnectPending() const
{
    // A try that has started its process no longer counts as waiting, even if the reconnector
    // still reports itself pending.
    return m_reconnector->pending() && !m_vpn->hasProcess();
}

QString AppModel::lastResult() const
{
    if (const std::optional<Reconnector::Ending> &ending = m_reconnector->ending();
        ending && reconnectPending())
        return ending->result;
    return m_vpn->lastResult();
}

AppModel::~AppModel()
{
    // The clear password lives only here; leave nothing of it in freed memory.
    wipe(m_password);
}

bool AppModel::setConfig(ConnectionConfig value)
{
    // The return value matters to store(): false means that no configChanged went out, so store()
    // may have to emit it itself.
    if (m_config == value)
        return false;
    m_config = std::move(value);
    emit configChanged();
    return true;
}

void AppModel::setPassword(const QString &value)
{
    if (m_password == value)
        return;
    m_password = value;
    emit passwordChanged();
}

void AppModel::setShowConfigEditor(bool value)
{
    if (m_showConfigEditor == value)
        return;
    m_showConfigEditor = value;
    emit showConfigEditorChanged();
}

void AppModel::askForConfigEditor()
{
    setShowConfigEditor(true);
    emit attentionAsked();
}

void AppModel::setConfigError(std::optional<QString> value)
{
    if (m_configError == value)
        return;
    m_configError = std::move(value);
    emit configErrorChanged();
}

bool AppModel::isConfigured() const
{
    // sstpcPath is left out on purpose of this test: startTunnel() looks for the program itself
    // and shows the components window when there is none.
    return !m_config.server.isEmpty() && !m_config.username.isEmpty() &&
           !m_config.passwordEncrypted.isEmpty();
}

void AppModel::recheckSetup()
{
    // The checker starts from the configured path and may settle on another. If the settings name
    // /opt/a/sstpc and the checker finds /usr/sbin/sstpc, the second is adopted. The whole record
    // is copied first, so that the save keeps the server, the user name and the sealed password.
    m_setup->check(m_config.sstpcPath);
    const std::optional<QString> &found = m_setup->sstpcPath();
    if (!found || *found == m_config.sstpcPath)
        return;
    ConnectionConfig adopted = m_config;
    adopted.sstpcPath = *found;
    // The path is adopted for this run even when it cannot be saved. A settings file that cannot
    // be read is replaced only by the user's own save.
    if (!m_settingsProblem)
        (void)ConfigStore::save(adopted, m_services.paths);
    setConfig(std::move(adopted));
}

template <typename Work, typename Done> void AppModel::callKeyStore(Work work, Done done)
{
    // Counted before the work is queued, so keyringBusy() is already true when this returns and a
    // second Connect or Edit Config is turned away. The matching decrease is in the reply below.
    setKeyringCalls(m_keyringCalls + 1);
    m_keys->start([work = std::move(work), done = std::move(done),
                   self = QPointer<AppModel>(this)](KeyStore &keys) -> KeyStoreWorker::Reply {
        // Results need not be copyable; the reply must be.
        auto result = std::make_shared<decltype(work(keys))>(work(keys));
        // `work` has run on the worker's thread; this closure runs on the main thread, and only
        // here is `self` tested. The callers' `done` lambdas capture a bare `this`, which relies
        // on that test. The count drops before `done` runs, so a continuation does not find its
        // own call still counted as busy.
        return [done, self, result]() mutable {
            if (!self)
                return;
            self->setKeyringCalls(self->m_keyringCalls - 1);
            done(std::move(*result));
        };
    });
}

void AppModel::setKeyringCalls(int value)
{
    // Signals only when the busy state flips: 0 to 1 and 1 to 0 emit, while 1 to 2 and 2 to 1 do
    // not.
    const bool was = keyringBusy();
    m_keyringCalls = value;
    if (was != keyringBusy())
        emit keyringBusyChanged();
}

void AppModel::loadPassword(std::function<void(Opening)> then)
{
    // `then` runs before this returns here, so callers must not rely on it coming later. With no
    // sealed password the answer is also `opened`, although m_password is empty.
    if (!m_password.isEmpty() || m_config.passwordEncrypted.isEmpty()) {
        then(Opening::opened);
        return;
    }
    // This copy goes to the worker, which must not read m_config from its own thread, and later
    // shows whether the settings changed while the keyring was waiting.
    const QString sealed = m_config.passwordEncrypted;
    callKeyStore([sealed](KeyStore &keys) { return SecretBox::open(sealed, keys); },
                 [this, sealed, then = std::move(then)](zelvo::Result<QString, SecretBox::Failure> opened) {
                     // Settings saved meanwhile hold another text, and their password is open.
                     if (m_config.passwordEncrypted != sealed) {
                         if (opened) {
                             QString stale = std::move(opened).value();
                             wipe(stale);
                         }
                         // The newer save has already put its own password into m_password. It is
                         // empty only if that save had none, and then there is nothing to connect
                         // with.
                         then(m_password.isEmpty() ? Opening::failed : Opening::opened);
                         return;
                     }
                     if (!opened) {
                         const SecretBox::Failure &failure = opened.error();
                         m_passwordFailure = failure.errorDescription();
                         setConfigError(m_passwordFailure);
                         // Both conditions are needed: a key store failure with another status, or
                         // a failure of another kind, counts as `failed`. The difference shows in
                         // connect(), which opens the editor for `failed` but not for `locked`.
                         const bool locked = failure.kind() == SecretBox::Failure::Kind::keychain &&
                                             failure.status() == KeyStore::userCanceled;
                         then(locked ? Opening::locked : Opening::failed);
                         return;
                     }
                     QString text = std::move(opened).value();
                     // Must come before `then`: the continuation from connect() goes straight to
                     // startTunnel(), which reads m_password.
                     setPassword(text);
                     wipe(text);
                     m_passwordFailure.reset();
                     setConfigError(std::nullopt);
                     then(Opening::opened);
                 });
}

void AppModel::saveConfig(const QString &server, const QString &username, const QString &password,
                          const QString &sstpcPath, SaveReply reply)
{
    // Server, user name and path are trimmed, but the password is taken as typed, since spaces may
    // belong to it. The sealed field starts empty. With an empty password it is stored that way,
    // which drops any earlier sealed password and leaves isConfigured() false.
    ConnectionConfig record{server.trimmed(), username.trimmed(), QString(), sstpcPath.trimmed()};
    if (password.isEmpty()) {
        reply(store(std::move(record), password));
        return;
    }
    // Both lambdas need the password, one on each thread, and callKeyStore copies the second into
    // its reply. Sharing the pointer means those copies do not multiply the text.
    auto secret = std::make_shared<SharedSecret>(password);
    callKeyStore([secret](KeyStore &keys) { return SecretBox::seal(secret->text, keys); },
                 [this, record = std::move(record), secret,
                  reply = std::move(reply)](zelvo::Result<QString, SecretBox::SealError> sealed) mutable {
                     // Nothing has been written yet, so the old file, record and password stay in
                     // force.
                     if (!sealed) {
                         reply(sealed.error().errorDescription());
                         return;
                     }
                     record.passwordEncrypted = std::move(sealed).value();
                     reply(store(std::move(record), secret->text));
                 });
}

std::optional<QString> AppModel::settingsMessage() const
{
    if (!m_settingsProblem)
        return std::nullopt;
    return tr("The settings file cannot be read: %1").arg(*m_settingsProblem);
}

zelvo::Result<void, QString> AppModel::store(ConnectionConfig record, const QString &password)
{
    // Whatever was in the file's place stays beside it, once, before anything replaces it.
    if (m_settingsProblem && !m_settingsKeptAs) {
        auto kept = ConfigStore::keepUnreadable(m_services.paths, QDateTime::currentDateTime());
        if (!kept)
            return kept.error().errorDescription();
        // Remembered even if the save below fails, so that a second attempt does not keep the same
        // file again.
        m_settingsKeptAs = kept.value();
    }
    if (auto saved = ConfigStore::save(record, m_services.paths); !saved)
        return saved.error().errorDescription();
    // The file is readable again: what the window says of it goes, also when the record is the same.
    const bool wasUnreadable = std::exchange(m_settingsProblem, std::nullopt).has_value();
    // setConfig() must run first, because it stores the record and emits configChanged itself when
    // it differs. Only an equal record that replaces an unreadable file needs the extra signal.
    // The problem is cleared above, so listeners no longer see the old message.
    if (!setConfig(std::move(record)) && wasUnreadable)
        emit configChanged();
    setPassword(password);
    m_passwordFailure.reset();
    setConfigError(std::nullopt);
    return {};
}

void AppModel::openConfigEditor()
{
    if (keyringBusy())
        return;
    // Without a stored password there is none to reveal, so the editor opens without the owner
    // check.
    if (m_config.passwordEncrypted.isEmpty()) {
        askForConfigEditor();
        return;
    }
    const zelvo::Result<void, QString> verifiable = m_services.ownerAuth->canEvaluate();
    if (!verifiable) {
        const QString &reason = verifiable.error();
        setConfigError(
            tr("Can't verify your identity: %1").arg(reason.isEmpty() ? tr("unknown error") : reason));
        return;
    }
    // Failures and cancellations end quietly: the user knows what they did. A password that cannot
    // be opened keeps nobody from their settings: the editor says why its field is empty.
    m_services.ownerAuth->evaluate(
        tr("open the VPN connection config"),
        [self = QPointer<AppModel>(this)](const zelvo::Result<void, QString> &verified) {
            // The owner check can outlast the model, and so can the key store call after it, hence
            // a test of `self` in each callback. The Opening value is ignored because
            // loadPassword() has already recorded the reason for a failure.
            if (self && verified.ok())
                self->loadPassword([self](Opening) {
                    if (self)
                        self->askForConfigEditor();
                });
        });
}

void AppModel::connect(const QString &adminPassword)
{
    if (keyringBusy())
        return;
    // sstpc has one control socket: a second client would break the running one.
    if (m_leftover->isPresent())
        return;
    if (!isConfigured()) {
        askForConfigEditor();
        return;
    }
    // Reached once the guards have passed, and before the keyring is asked. The reconnector's own
    // tries come through here as well.
    m_reconnector->userConnected();
    if (!m_password.isEmpty()) {
        startTunnel(adminPassword);
        return;
    }
    // The administrator password has to outlive this call while the keyring prompt is open; the
    // last holder to let go wipes it.
    auto admin = std::make_shared<SharedSecret>(adminPassword);
    loadPassword([self = QPointer<AppModel>(this), admin](Opening opening) {
        if (!self)
            return;
        switch (opening) {
        case Opening::opened:
            self->startTunnel(admin->text);
            break;
        case Opening::failed:
            // Only a newly typed password can connect now.
            self->askForConfigEditor();
            break;
        case Opening::locked:
            // The user left the keyring locked; the status card says so.
            break;
        }
    });
}

void AppModel::startTunnel(const QString &adminPassword)
{
    // The program may have moved since the last check. recheckSetup() can put a new path into
    // m_config, and the connect call below then uses it; only when no program is found does the
    // attempt stop here.
    if (!isExecutableFile(m_config.sstpcPath)) {
        recheckSetup();
        if (!m_setup->sstpcPath()) {
            m_setup->setShowSetup(true);
            emit attentionAsked();
            return;
        }
    }
    // A pin that cannot be read is not the same as no pin. It is passed on with a null certificate
    // and the error, so the controller can tell the two apart; only a server without a pin leaves
    // this empty.
    std::optional<PinnedCertificate> pinned;
    const ServerAddress server = ServerAddress::parse(m_config.server);
    if (auto found = m_trusted->read(server); !found)
        pinned = PinnedCertificate{QSslCertificate(), m_trusted->pathFor(server), found.error()};
    else if (found.value())
        pinned = PinnedCertificate{*found.value(), m_trusted->pathFor(server), {}};
    m_vpn->connect(m_config.server, m_config.username, m_password, m_config.sstpcPath, adminPassword, pinned,
                   m_preferences.routing);
}

zelvo::Result<void, QString> AppModel::setPreferences(const Preferences &value)
{
    if (m_preferencesProblem && !m_preferencesKept) {
        if (auto kept = Preferences::keepUnreadable(m_services.paths, QDateTime::currentDateTime()); !kept)
            return kept.error();
        m_preferencesKept = true;
    }
    // Saved before the comparison below, so that equal preferences still replace an unreadable
    // file. On failure neither the reconnector nor m_preferences changes.
    if (auto saved = Preferences::save(value, m_services.paths); !saved)
        return saved.error();
    m_preferencesProblem.reset();
    m_reconnector->setEnabled(value.reconnectAutomatically);
    if (m_preferences == value)
        return {};
    m_preferences = value;
    emit preferencesChanged();
    return {};
}

zelvo::Result<void, QString> AppModel::trustReviewedCertificate(bool authority)
{
    const std::optional<CertificateReview> review = m_vpn->certificateReview();
    if (!review)
        return tr("There is no certificate to trust.");
    // The authority, in the same place: it vouches for this server only, for its name.
    const std::optional<QSslCertificate> chosen = authority ? review->authority() : review->presented();
    if (!chosen)
        return tr("There is no authority to trust.");
    // Pinned before the review is cleared: if the write fails, the review is still there and the
    // user can try again.
    if (auto pinned = m_trusted->pin(review->server, *chosen); !pinned)
        return pinned.error();
    emit trustedCertificatesChanged();
    m_vpn->setCertificateReview(std::nullopt);
    // The pin is what the next check finds; it still checks the server anew.
    connect(QString());
    // Success means that the pin was written, not that a connection began: connect() returns
    // without a word when the keyring is busy or a leftover tunnel is present.
    return {};
}

std::optional<QString> AppModel::pinnedFingerprint(const QString &server) const
{
    // The text goes through ServerAddress::parse, as in startTunnel(), so the editor asks about
    // the same pin that a connection would use.
    if (auto certificate = m_trusted->pinned(ServerAddress::parse(server)))
        return sha256Fingerprint(*certificate);
    return std::nullopt;
}

std::optional<QString> AppModel::pinProblem(const QString &server) const
{
    auto found = m_trusted->read(ServerAddress::parse(server));
    // The result is turned round: a successful read gives nothing, whether or not it found a pin,
    // and only a failed read gives its error.
    return found ? std::nullopt : std::optional<QString>(found.error());
}

bool AppModel::forgetPinnedCertificate(const QString &server)
{
    const bool forgotten = m_trusted->forget(ServerAddress::parse(server));
    if (forgotten)
        emit trustedCertificatesChanged();
    return forgotten;
}
