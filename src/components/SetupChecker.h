#pragma once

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
        touchID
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

    static constexpr std::array<Kind, 6> allKinds = {
        Kind::commandLineTools, Kind::homebrew, Kind::sstpc, Kind::pppd, Kind::kernelPpp, Kind::touchID};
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

    // Values of the outside project that the Homebrew installer fetches from and names.
    static constexpr const char homebrewInstallScriptAddress[] =
        "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh";
    static constexpr const char homebrewWebSiteDomain[] = "brew.sh";

    SetupChecker(SystemPaths paths, std::unique_ptr<Biometrics> biometrics,
                 std::unique_ptr<Terminal> terminal, QObject *parent = nullptr);
    ~SetupChecker() override;

    // Runs the five tests synchronously (waiting for xcode-select) and sets sstpcPath, then items.
    void check(const QString &configuredSstpc);

    const QList<Item> &items() const { return m_items; }
    const std::optional<Kind> &installing() const { return m_installing; }
    const QString &output() const { return m_output; }
    bool showSetup() const { return m_showSetup; }
    // The sstpc the last check found; absent when none was found.
    const std::optional<QString> &sstpcPath() const { return m_sstpcPath; }

    // Written by the application model, the Check Components command and the closing components window.
    void setShowSetup(bool value);

    // A required component is missing; an unavailable one (pppd) does not count.
    bool missingRequired() const;
    std::optional<QString> brewPath() const;

    static bool commandLineToolsInstalled(const SystemPaths &paths);
    // A regular file, after links, with an execute bit for anyone: root may run it even where we may
    // not (Debian's pppd is -rwsr-xr-- root:dip, and sstpc starts it as root).
    static bool rootMayExecute(const QString &path);
    static bool touchIDForSudoEnabled(const SystemPaths &paths);

    // The installers report through output; the two tracked ones set installing while they run.
    void installCommandLineTools();
    void installHomebrew();
    void installSstpc(const std::function<void()> &onDone);
    void enableTouchID(const std::function<void()> &onDone);

    // The confirmation text shown before an installer starts; empty for pppd.
    static QString permissionText(Kind kind);

signals:
    // Each is emitted on every assignment of its field, also of an equal value.
    void itemsChanged();
    void installingChanged();
    void outputChanged();
    void showSetupChanged();
    void sstpcPathChanged();

protected:
    // Runs a program without a terminal: both output streams into `output` as they arrive, standard
    // input at its end, `env` added to our environment. `onExit` runs once on the main thread with the
    // exit status, or with -1 before run returns when the program cannot start. The program keeps
    // running, and onExit is still called, when this object goes away first.
    void run(const QString &program, const QStringList &arguments,
             const std::optional<QMap<QString, QString>> &env, const std::function<void(int)> &onExit);

private:
    void setItems(QList<Item> value);
    void setInstalling(std::optional<Kind> value);
    void setSstpcPath(std::optional<QString> value);
    void appendOutput(const QString &text);
    void appendLine(const QString &text) { appendOutput(text + u'\n'); }

    static QString homebrewScript();
    static QString touchIDScript();
    static QMap<QString, QString> brewEnvironment(const QString &brewPath);
    QString homebrewScriptPath() const;
    // Creates the script in the caches folder and opens it in a terminal; false with the reason.
    bool openHomebrewScript(QString &error);

    SystemPaths m_paths;
    std::unique_ptr<Biometrics> m_biometrics;
    std::unique_ptr<Terminal> m_terminal;

    QList<Item> m_items;
    std::optional<Kind> m_installing;
    QString m_output;
    bool m_showSetup = false;
    std::optional<QString> m_sstpcPath;
};
