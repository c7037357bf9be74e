#pragma once

#include "app/LaunchContext.h"
#include "common/Result.h"
#include "platform/SystemPaths.h"
#include "settings/ConfigStore.h"
#include "settings/Preferences.h"
#include "tunnel/VPNController.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AutostartService;
class Biometrics;
class PackageInstaller;
class FileManager;
class KeyStore;
class KeyStoreWorker;
class LeftoverTunnel;
class LoginItem;
class OutcomeHistory;
class OwnerAuth;
class PasswordPrompt;
class ProcessTable;
class Reconnector;
class ReconnectTimer;
class SetupChecker;
class SystemEvents;
class Terminal;
class TrustedCertificates;

// The application's one model: the saved connection and its opened password, the connection
// controller, the component checker and the start-at-login switch, and what Connect and Edit
// Config lead to.
class AppModel : public QObject
{
    Q_OBJECT

public:
    // The platform services the application works with. Only system() builds real ones; tests
    // hand in fakes.
    struct Services
    {
        // Out of line, so that a user of the set needs none of the services' headers.
        Services();
        Services(Services &&) noexcept;
        Services &operator=(Services &&) noexcept;
        ~Services();

        SystemPaths paths;
        std::unique_ptr<KeyStore> keys;
        std::unique_ptr<OwnerAuth> ownerAuth;
        // Shared with the launch context, which asks whether the entry is enabled.
        std::shared_ptr<AutostartService> autostart;
        std::unique_ptr<Biometrics> biometrics;
        std::unique_ptr<Terminal> terminal;
        // None: the components window shows the apt-get command instead.
        std::unique_ptr<PackageInstaller> packages;
        // Shows the settings file from the editor.
        std::unique_ptr<FileManager> fileManager;
        // For the application's start, which asks once whether it came with the login.
        LaunchContext::Sources launch;
        VPNController::Options vpn;
        // Where a tunnel left by an earlier run is looked for at start; none: it is not.
        std::shared_ptr<const ProcessTable> processes;
        // The machine's sleep and network news; none: nothing is heard.
        std::unique_ptr<SystemEvents> events;
        // The reconnect's pauses; none: real time.
        std::shared_ptr<ReconnectTimer> reconnectTimer;

        // This machine's: its folders, the Secret Service, PAM, the XDG autostart entry, /proc, the
        // installed terminal, and PackageKit and fprintd on the system bus. The owner check's prompt and the
        // file browser belong to the widget layer, so the caller supplies them.
        static Services system(PasswordPrompt &prompt, std::unique_ptr<FileManager> fileManager);
    };

    explicit AppModel(Services services, QObject *parent = nullptr);
    ~AppModel() override;

    const ConnectionConfig &config() const { return m_config; }
    const QString &password() const { return m_password; }
    bool showConfigEditor() const { return m_showConfigEditor; }
    const std::optional<QString> &configError() const { return m_configError; }
    // Why the settings file that is there could not be read, in a short phrase ("it is a folder"),
    // until a save replaces it; the settings are empty meanwhile. Nothing when it was read or there
    // is none.
    const std::optional<QString> &settingsProblem() const { return m_settingsProblem; }
    // The sentence the window and the settings editor show for it.
    std::optional<QString> settingsMessage() const;
    // Likewise for the preferences file, whose defaults apply for what it gets wrong.
    const std::optional<QString> &preferencesProblem() const { return m_preferencesProblem; }
    // Why the stored password could not be opened, until it is opened or a new one is saved; the
    // settings editor shows it over its empty password field.
    const std::optional<QString> &passwordFailure() const { return m_passwordFailure; }
    // A call into the key store is under way, which may wait for the keyring's unlock prompt:
    // Connect and Edit Config are ignored until it ends.
    bool keyringBusy() const { return m_keyringCalls > 0; }

    VPNController &vpn() const { return *m_vpn; }
    // A tunnel an earlier run left running, found at start.
    LeftoverTunnel &leftover() const { return *m_leftover; }
    SetupChecker &setup() const { return *m_setup; }
    // The last few ends of the controller's attempts.
    const OutcomeHistory &outcomes() const { return *m_outcomes; }
    LoginItem &loginItem() const { return *m_loginItem; }
    // Brings a wanted tunnel back after an end the user did not ask for, when the preference says so.
    Reconnector &reconnector() const { return *m_reconnector; }
    // No tunnel of this run is under way, and the reconnector will try again by itself.
    bool reconnectPending() const;
    // The window's "Last result" line: the controller's, or while the tunnel is being brought back,
    // what ended it (each try's failure is said beside it).
    QString lastResult() const;
    FileManager &fileManager() const { return *m_services.fileManager; }
    const SystemPaths &paths() const { return m_services.paths; }

    // Written by the status window when the settings editor closes.
    void setShowConfigEditor(bool value);

    // Server, user name and sealed password all present (not trimmed).
    bool isConfigured() const;

    void recheckSetup();
    using SaveReply = std::function<void(const zelvo::Result<void, QString> &)>;
    // Seals the password on the key store's thread, then saves the record. The reply, on the main
    // thread, gets the error the settings editor shows; it comes at once when there is nothing to
    // seal, and never once the model is gone.
    void saveConfig(const QString &server, const QString &username, const QString &password,
                    const QString &sstpcPath, SaveReply reply);
    // After the owner check the editor opens, also when the stored password cannot be opened: its
    // field is empty then, and passwordFailure() says why.
    void openConfigEditor();
    // With the pinned certificate of the configured server, if there is one. A stored password that
    // cannot be opened opens the editor instead, unless the keyring was left locked.
    void connect(const QString &adminPassword);

    // The choices kept beside the saved connection.
    const Preferences &preferences() const { return m_preferences; }
    // Written at once; the error is for the settings editor, and nothing changes then.
    zelvo::Result<void, QString> setPreferences(const Preferences &value);

    TrustedCertificates &trustedCertificates() const { return *m_trusted; }
    // Pins the certificate under review for its server and connects again; the error (the pin could
    // not be written) is for the sheet to show, and nothing connects then.
    zelvo::Result<void, QString> trustReviewedCertificate(bool authority = false);
    // Of the server as written in a settings field: its pinned certificate's fingerprint, if any.
    std::optional<QString> pinnedFingerprint(const QString &server) const;
    // Why the pin that is there for the server cannot be used; nothing when it can or there is none.
    std::optional<QString> pinProblem(const QString &server) const;
    // Returns whether there was a pin to forget.
    bool forgetPinnedCertificate(const QString &server);

signals:
    // Each is emitted when its value changes, not when an equal one is set again. configChanged
    // also comes when a save makes an unreadable settings file readable with the same record.
    void configChanged();
    void passwordChanged();
    void showConfigEditorChanged();
    void configErrorChanged();
    void keyringBusyChanged();
    void preferencesChanged();
    // A pin was written or forgotten.
    void trustedCertificatesChanged();
    // Connect or Edit Config needs the user: the settings editor or the components window was
    // asked for, each time, also while it is shown already. The window comes forward.
    void attentionAsked();

private:
    enum class Opening
    {
        opened, // or nothing to open
        failed,
        locked // the keyring stayed locked
    };
    // Opens the stored password unless it is open already, then calls `then` on the main thread (at
    // once when the key store is not needed).
    void loadPassword(std::function<void(Opening)> then);
    // Runs `work` with the key store away from the main thread; `done` gets its result on the main
    // thread while the model exists.
    template <typename Work, typename Done> void callKeyStore(Work work, Done done);
    void setKeyringCalls(int value);
    void startTunnel(const QString &adminPassword);
    zelvo::Result<void, QString> store(ConnectionConfig record, const QString &password);
    // Returns whether the record changed.
    bool setConfig(ConnectionConfig value);
    // Shows the settings editor and asks for the window.
    void askForConfigEditor();
    void setPassword(const QString &value);
    void setConfigError(std::optional<QString> value);

    Services m_services;
    ConnectionConfig m_config;
    QString m_password;
    bool m_showConfigEditor = false;
    std::optional<QString> m_configError;
    std::optional<QString> m_settingsProblem;
    // The name the unreadable file was kept as, once it was; empty: nothing was there to keep.
    std::optional<QString> m_settingsKeptAs;
    std::optional<QString> m_preferencesProblem;
    bool m_preferencesKept = false;
    std::optional<QString> m_passwordFailure;
    int m_keyringCalls = 0;

    VPNController *m_vpn;
    LeftoverTunnel *m_leftover;
    SetupChecker *m_setup;
    OutcomeHistory *m_outcomes;
    LoginItem *m_loginItem;
    Reconnector *m_reconnector;
    Preferences m_preferences;
    KeyStoreWorker *m_keys;
    std::unique_ptr<TrustedCertificates> m_trusted;
};
