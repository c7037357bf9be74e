#pragma once

#include "common/Result.h"
#include "platform/SystemPaths.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class Biometrics;
class PackageInstaller;
class Terminal;

// Knows which outside components Zelvo needs, whether each is here and where sstpc is, and runs
// the installers that provide the missing ones.
class SetupChecker : public QObject
{
    Q_OBJECT

public:
    enum class Kind
    {
        commandLineTools,
        homebrew,
        sstpc,
        pppd,
        kernelPpp,
        // The account may start the tunnel through sudo; without the launcher, a warning.
        rightToConnect,
        fingerprint
    };
    Q_ENUM(Kind)
    enum class Status
    {
        ok,
        missing,
        off,
        unavailable
    };
    Q_ENUM(Status)

    static constexpr std::array<Kind, 7> allKinds = {
        Kind::commandLineTools, Kind::homebrew,       Kind::sstpc,      Kind::pppd,
        Kind::kernelPpp,        Kind::rightToConnect, Kind::fingerprint};
    // The enumerator's name ("kernelPpp").
    static QString rawValue(Kind kind);

    struct Item
    {
        Kind kind;
        QString name;
        QString detail;
        Status status;
        bool required;

        bool operator==(const Item &) const = default;
    };

    SetupChecker(SystemPaths paths, std::unique_ptr<Biometrics> biometrics,
                 std::unique_ptr<Terminal> terminal, std::unique_ptr<PackageInstaller> packages = nullptr,
                 QObject *parent = nullptr);
    ~SetupChecker() override;

    // Runs the tests synchronously and sets sstpcPath, then items. The build tools and Homebrew rows
    // are there only where Homebrew is installed. The fingerprint reader is looked for meanwhile: its
    // row shows the last answer, or that it is being looked for, and changes when the answer comes.
    void check(const QString &configuredSstpc);

    const QList<Item> &items() const { return m_items; }
    const std::optional<Kind> &installing() const { return m_installing; }
    const QString &output() const { return m_output; }
    bool showSetup() const { return m_showSetup; }
    // The sstpc the last check found; absent when none was found.
    const std::optional<QString> &sstpcPath() const { return m_sstpcPath; }
    // The terminal command that installs what was asked for where no package service is here; gone
    // once a check finds that component in place.
    const std::optional<QString> &manualCommand() const { return m_manualCommand; }

    // Written by the application model, the Check Components command and the closing components window.
    void setShowSetup(bool value);

    // A required component is missing; an unavailable one (the kernel's PPP) does not count.
    bool missingRequired() const;
    std::optional<QString> brewPath() const;

    // Debian's build-essential, which Homebrew builds with.
    static bool buildToolsInstalled(const SystemPaths &paths);
    // A regular file, after links, with an execute bit for anyone: root may run it even where we may
    // not (Debian's pppd is -rwsr-xr-- root:dip, and sstpc starts it as root).
    static bool rootMayExecute(const QString &path);
    // An auth line of the common PAM stack uses pam_fprintd, as pam-auth-update writes it.
    static bool fingerprintForSudoEnabled(const SystemPaths &paths);
    // The Debian packages that provide a kind; empty for the kernel's PPP and Homebrew.
    static QStringList packages(Kind kind);

    // The installers report through output and set installing while they run. Without a package
    // service, install and enableFingerprint set manualCommand instead and do not call onDone.
    void install(Kind kind, const std::function<void()> &onDone);
    void enableFingerprint(const std::function<void()> &onDone);
    // Opens manualCommand in a terminal, so the user can answer sudo there.
    void openManualCommand();

    // The confirmation text shown before an installer starts; empty where nothing is installed.
    static QString permissionText(Kind kind);

signals:
    // Each is emitted when its field changes, not when an equal value is set again.
    void itemsChanged();
    void installingChanged();
    void outputChanged();
    void showSetupChanged();
    void sstpcPathChanged();
    void manualCommandChanged();

protected:
    // Runs a program without a terminal: both output streams into `output` as they arrive, standard
    // input at its end, `env` added to our environment. `onExit` runs once on the main thread with the
    // exit status, or with -1 before run returns when the program cannot start. The program keeps
    // running, and onExit is still called, when this object goes away first.
    void run(const QString &program, const QStringList &arguments,
             const std::optional<QMap<QString, QString>> &env, const std::function<void(int)> &onExit);

private:
    Item rightToConnect() const;
    Item fingerprint() const;
    void readerAnswered(bool available);
    // Sets items and drops the manual command once its component is in place.
    void applyItems(QList<Item> items);
    void setItems(QList<Item> value);
    void setInstalling(std::optional<Kind> value);
    void setSstpcPath(std::optional<QString> value);
    void setManualCommand(std::optional<QString> value);
    void installPackages(Kind kind, const QStringList &names, const std::function<void(bool)> &onEnd);
    void runPamAuthUpdate(const std::function<void()> &onDone);
    void appendOutput(const QString &text);
    void appendLine(const QString &text) { appendOutput(text + u'\n'); }

    // Creates the script in the caches folder and opens it in a terminal.
    zelvo::Result<void, QString> openScript(const QString &path, const QString &text);

    SystemPaths m_paths;
    std::unique_ptr<Biometrics> m_biometrics;
    std::unique_ptr<Terminal> m_terminal;
    std::unique_ptr<PackageInstaller> m_packages;

    QList<Item> m_items;
    std::optional<Kind> m_installing;
    QString m_output;
    bool m_showSetup = false;
    std::optional<QString> m_sstpcPath;
    std::optional<QString> m_manualCommand;
    std::optional<Kind> m_manualKind;
    // The reader's last answer; none before the first.
    std::optional<bool> m_reader;
    bool m_readerAsked = false;
    bool m_checking = false;
};
