#include "components/SetupChecker.h"

#include "common/Localized.h"
#include "common/Utf8Stream.h"
#include "common/Whitespace.h"
#include "platform/Biometrics.h"
#include "platform/KernelPpp.h"
#include "platform/Terminal.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

// Homebrew's four locations first, so a tool the user installed with it wins; then Debian's.
const char *const sstpcCandidates[] = {
    "/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc", "/usr/local/sbin/sstpc",
    "/usr/local/bin/sstpc",     "/usr/sbin/sstpc",         "/usr/bin/sstpc",
};
const char *const brewCandidates[] = {
    "/opt/homebrew/bin/brew",
    "/usr/local/bin/brew",
    "/home/linuxbrew/.linuxbrew/bin/brew",
};

const auto xcodeSelect = QStringLiteral("/usr/bin/xcode-select");
const auto pppd = QStringLiteral("/usr/sbin/pppd");
const auto sudoLocal = QStringLiteral("/etc/pam.d/sudo_local");
const auto osascript = QStringLiteral("/usr/bin/osascript");

} // namespace

QString SetupChecker::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::commandLineTools:
        return QStringLiteral("commandLineTools");
    case Kind::homebrew:
        return QStringLiteral("homebrew");
    case Kind::sstpc:
        return QStringLiteral("sstpc");
    case Kind::pppd:
        return QStringLiteral("pppd");
    case Kind::kernelPpp:
        return QStringLiteral("kernelPpp");
    case Kind::touchID:
        return QStringLiteral("touchID");
    }
    return {};
}

SetupChecker::SetupChecker(SystemPaths paths, std::unique_ptr<Biometrics> biometrics,
                           std::unique_ptr<Terminal> terminal, QObject *parent)
    : QObject(parent), m_paths(std::move(paths)), m_biometrics(std::move(biometrics)),
      m_terminal(std::move(terminal))
{
}

SetupChecker::~SetupChecker() = default;

void SetupChecker::setItems(QList<Item> value)
{
    m_items = std::move(value);
    emit itemsChanged();
}

void SetupChecker::setInstalling(std::optional<Kind> value)
{
    m_installing = value;
    emit installingChanged();
}

void SetupChecker::setShowSetup(bool value)
{
    m_showSetup = value;
    emit showSetupChanged();
}

void SetupChecker::setSstpcPath(std::optional<QString> value)
{
    m_sstpcPath = std::move(value);
    emit sstpcPathChanged();
}

void SetupChecker::appendOutput(const QString &text)
{
    m_output += text;
    emit outputChanged();
}

bool SetupChecker::missingRequired() const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const Item &item) { return item.required && item.status == Status::missing; });
}

std::optional<QString> SetupChecker::brewPath() const
{
    for (const char *candidate : brewCandidates) {
        if (m_paths.isExecutableFile(QLatin1String(candidate)))
            return m_paths.at(QLatin1String(candidate));
    }
    return std::nullopt;
}

bool SetupChecker::commandLineToolsInstalled(const SystemPaths &paths)
{
    QProcess process;
    process.setProgram(paths.at(xcodeSelect));
    process.setArguments({QStringLiteral("-p")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool SetupChecker::rootMayExecute(const QString &path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool SetupChecker::touchIDForSudoEnabled(const SystemPaths &paths)
{
    QFile file(paths.at(sudoLocal));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError() || file.error() != QFile::NoError)
        return false;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        line = trimSpacesAndTabs(line);
        if (line.startsWith(u'#') || !line.startsWith(u"auth"))
            continue;
        if (line.contains(u"pam_tid.so"))
            return true;
    }
    return false;
}

void SetupChecker::check(const QString &configuredSstpc)
{
    // The configured path is the user's own and taken as it is; the fixed ones live under the root.
    std::optional<QString> sstpc;
    if (!configuredSstpc.isEmpty() && ::isExecutableFile(configuredSstpc))
        sstpc = configuredSstpc;
    for (const char *candidate : sstpcCandidates) {
        if (sstpc)
            break;
        if (m_paths.isExecutableFile(QLatin1String(candidate)))
            sstpc = m_paths.at(QLatin1String(candidate));
    }
    setSstpcPath(sstpc);

    const std::optional<QString> brew = brewPath();
    const bool tools = commandLineToolsInstalled(m_paths);
    const bool hasPppd = rootMayExecute(m_paths.at(pppd));
    const bool kernelPpp = kernelHasPpp(m_paths, runningKernelRelease());
    const bool touchIDAvailable = m_biometrics->biometricsAvailable();
    const bool touchIDEnabled = touchIDForSudoEnabled(m_paths);
    const bool found = m_sstpcPath.has_value();

    QList<Item> items;
    items.append(
        {Kind::commandLineTools, tr("Apple Command Line Tools"),
         tools ? tr("Installed")
               : tr("Used by Homebrew (its installer adds them automatically). Xcode is not required."),
         tools ? Status::ok : Status::off, false});
    items.append({Kind::homebrew, QStringLiteral("Homebrew"),
                  brew ? *brew : tr("Package manager used to install sstpc."),
                  brew ? Status::ok : (found ? Status::off : Status::missing), !found});
    items.append({Kind::sstpc, tr("sstpc (SSTP client)"),
                  found ? *m_sstpcPath : tr("Makes the VPN connection."),
                  found ? Status::ok : Status::missing, true});
    items.append({Kind::pppd, QStringLiteral("pppd"),
                  hasPppd ? tr("Built into macOS")
                          : tr("Missing from this macOS version; Zelvo can't connect without it."),
                  hasPppd ? Status::ok : Status::unavailable, true});
    // Nothing to install: the kernel has it or not.
    items.append({Kind::kernelPpp, tr("PPP support in the kernel"),
                  kernelPpp
                      ? tr("Available")
                      : tr("This kernel has no PPP support. Load it with \"sudo modprobe ppp_generic\", "
                           "or use a kernel with PPP."),
                  kernelPpp ? Status::ok : Status::unavailable, true});
    Item touchID{Kind::touchID, tr("Touch ID for administrator access"),
                 tr("Touch ID isn't available on this Mac."), Status::unavailable, false};
    if (touchIDAvailable && touchIDEnabled) {
        touchID.detail = tr("Enabled");
        touchID.status = Status::ok;
    } else if (touchIDAvailable) {
        touchID.detail = tr("Optional. Use Touch ID instead of typing your password on Connect.");
        touchID.status = Status::off;
    }
    items.append(touchID);
    setItems(std::move(items));
}

void SetupChecker::run(const QString &program, const QStringList &arguments,
                       const std::optional<QMap<QString, QString>> &env,
                       const std::function<void(int)> &onExit)
{
    // Not a child of ours: the program outlives this object, and its end is still reported.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    if (env) {
        QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
        for (auto it = env->begin(); it != env->end(); ++it)
            merged.insert(it.key(), it.value());
        process->setProcessEnvironment(merged);
    }
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());

    // A character split between two reads is joined, not dropped.
    auto decoder = std::make_shared<Utf8Stream>();
    QPointer<SetupChecker> self(this);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [self, process, decoder] {
        const QString text = decoder->decode(process->readAllStandardOutput());
        if (self && !text.isEmpty())
            self->appendOutput(text);
    });
    QObject::connect(process, &QProcess::finished, process, [self, process, decoder, onExit](int exitCode) {
        // Everything the program wrote lands before its end is reported.
        const QString text = decoder->decode(process->readAllStandardOutput()) + decoder->finish();
        if (self && !text.isEmpty())
            self->appendOutput(text);
        process->deleteLater();
        if (onExit)
            onExit(exitCode);
    });

    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted(-1)) {
        const QString error = process->errorString();
        delete process;
        appendLine(zelvo::fill(tr("Could not run %@: %@"), program, error));
        if (onExit)
            onExit(-1);
    }
}

void SetupChecker::installCommandLineTools()
{
    appendLine(tr("Opening Apple's Command Line Tools installer… When it finishes, click Check Again."));
    run(m_paths.at(xcodeSelect), {QStringLiteral("--install")}, std::nullopt, [](int) {});
}

QString SetupChecker::homebrewScript()
{
    return QStringLiteral("#!/bin/bash\n") + QStringLiteral("echo \"") +
           tr("Installing Homebrew for Zelvo…") + QStringLiteral("\"\n") + QStringLiteral("echo\n") +
           QStringLiteral("/bin/bash -c \"$(curl -fsSL ") + QLatin1String(homebrewInstallScriptAddress) +
           QStringLiteral(")\"\n") + QStringLiteral("echo\n") + QStringLiteral("echo \"") +
           tr("Finished. Go back to Zelvo and click Check Again.") + QStringLiteral("\"\n");
}

QString SetupChecker::homebrewScriptPath() const
{
    return m_paths.cachesDir() + QStringLiteral("/Zelvo/install-homebrew.command");
}

bool SetupChecker::openHomebrewScript(QString &error)
{
    const QString path = homebrewScriptPath();
    std::error_code code;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path).path()).toStdString(), code);
    if (code) {
        error = QString::fromLocal8Bit(code.message());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(homebrewScript().toUtf8()) < 0 || !file.commit()) {
        error = file.errorString();
        return false;
    }
    using std::filesystem::perms;
    std::filesystem::permissions(QFile::encodeName(path).toStdString(),
                                 perms::owner_all | perms::group_read | perms::group_exec |
                                     perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::replace, code);
    if (code) {
        error = QString::fromLocal8Bit(code.message());
        return false;
    }
    // A desktop without any of the known terminals is common enough: say so instead of "opened".
    return m_terminal->run(path, error);
}

void SetupChecker::installHomebrew()
{
    QString error;
    if (openHomebrewScript(error))
        appendLine(tr("Homebrew installer opened in Terminal. Follow it there, then click Check Again."));
    else
        appendLine(zelvo::fill(tr("Could not start the Homebrew installer: %@"), error));
}

QMap<QString, QString> SetupChecker::brewEnvironment(const QString &brewPath)
{
    QString folder = brewPath.left(brewPath.lastIndexOf(u'/'));
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return {{QStringLiteral("PATH"), folder + QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin")},
            {QStringLiteral("HOMEBREW_NO_ENV_HINTS"), QStringLiteral("1")},
            {QStringLiteral("HOMEBREW_NO_INSTALL_CLEANUP"), QStringLiteral("1")}};
}

void SetupChecker::installSstpc(const std::function<void()> &onDone)
{
    const std::optional<QString> brew = brewPath();
    if (!brew) {
        appendLine(tr("Homebrew is needed first."));
        return;
    }
    setInstalling(Kind::sstpc);
    appendOutput(QStringLiteral("$ brew install sstp-client\n"));
    QPointer<SetupChecker> self(this);
    run(*brew, {QStringLiteral("install"), QStringLiteral("sstp-client")}, brewEnvironment(*brew),
        [self, onDone](int status) {
            if (self) {
                self->setInstalling(std::nullopt);
                if (status == 0)
                    self->appendOutput(u'\n' + tr("sstpc installed.") + u'\n');
                else
                    self->appendOutput(u'\n' + zelvo::fill(tr("Install failed (code %d)."), status) + u'\n');
            }
            if (onDone)
                onDone();
        });
}

QString SetupChecker::touchIDScript()
{
    return QStringLiteral("do shell script \"") +
           QStringLiteral(
               "grep -qE '^[[:space:]]*auth[[:space:]].*pam_tid.so' /etc/pam.d/sudo_local 2>/dev/null"
               " || echo 'auth       sufficient     pam_tid.so' >> /etc/pam.d/sudo_local") +
           QStringLiteral("\" with administrator privileges with prompt \"") +
           tr("Zelvo wants to enable Touch ID for administrator access.") + u'"';
}

void SetupChecker::enableTouchID(const std::function<void()> &onDone)
{
    setInstalling(Kind::touchID);
    const QString script = touchIDScript();
    appendLine(tr("Enabling Touch ID for administrator access…"));
    QPointer<SetupChecker> self(this);
    run(m_paths.at(osascript), {QStringLiteral("-e"), script}, std::nullopt, [self, onDone](int status) {
        if (self) {
            self->setInstalling(std::nullopt);
            self->appendLine(status == 0 ? tr("Touch ID enabled.")
                                         : tr("Not changed (cancelled or failed)."));
        }
        if (onDone)
            onDone();
    });
}

QString SetupChecker::permissionText(Kind kind)
{
    switch (kind) {
    case Kind::commandLineTools:
        return tr("macOS will show Apple's installer for the Command Line Tools (about 1 GB download).");
    case Kind::homebrew:
        return tr("Terminal will open and run the official Homebrew installer from") + u' ' +
               QLatin1String(homebrewWebSiteDomain) +
               tr(". It asks for your Mac password and installs the Command Line Tools if needed.");
    case Kind::sstpc:
        return tr("Zelvo will run brew install sstp-client. This downloads sstpc and its libraries.");
    case Kind::pppd:
    case Kind::kernelPpp:
        return QString();
    case Kind::touchID:
        return tr(
            "Zelvo will add Touch ID to macOS's sudo settings (/etc/pam.d/sudo_local). macOS asks for your "
            "administrator password once. This also applies to sudo in Terminal.");
    }
    return {};
}
