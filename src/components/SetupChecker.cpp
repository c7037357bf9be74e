/*
 * Finds out which programs, kernel support and account rights a VPN connection has on this system,
 * and installs or enables what can be added. A check builds a fresh list of rows from these
 * findings and the last fingerprint answer, and publishes it through applyItems. The installers
 * work through the package service or a pkexec process, and m_installing keeps a second one from
 * starting meanwhile. Where no package service runs they leave a terminal command instead, which a
 * later check drops once its component is in place. Callbacks that may outlive the object hold it
 * through QPointer.
 */
#include "components/SetupChecker.h"

#include "common/BoundedFile.h"
#include "common/EnumWords.h"
#include "common/Utf8Stream.h"
#include "common/Whitespace.h"
#include "platform/Biometrics.h"
#include "platform/KernelPpp.h"
#include "platform/PackageInstaller.h"
#include "platform/Terminal.h"
#include "platform/TunnelLauncher.h"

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

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Homebrew's four locations first, so a tool the user installed with it wins; then Debian's.
const char *const sstpcCandidates[] = {
    "/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc", "/usr/local/sbin/sstpc",
    "/usr/local/bin/sstpc",     "/usr/sbin/sstpc",         "/usr/bin/sstpc",
};
// In order of preference: brewPath() takes the first one that is executable.
const char *const brewCandidates[] = {
    "/opt/homebrew/bin/brew",
    "/usr/local/bin/brew",
    "/home/linuxbrew/.linuxbrew/bin/brew",
};

const auto pppd = QStringLiteral("/usr/sbin/pppd");
// dpkg keeps a file list for each unpacked package; build-essential has no architecture suffix.
const auto buildEssentialList = QStringLiteral("/var/lib/dpkg/info/build-essential.list");
const auto commonAuth = QStringLiteral("/etc/pam.d/common-auth");
// What libpam-fprintd gives pam-auth-update to enable.
const auto fprintdPamConfig = QStringLiteral("/usr/share/pam-configs/fprintd");
const auto pkexec = QStringLiteral("/usr/bin/pkexec");
// Run by root through pkexec, so never under our test root.
const auto pamAuthUpdate = QStringLiteral("/usr/sbin/pam-auth-update");

} // namespace

QString SetupChecker::rawValue(Kind kind)
{
    return zelvo::enumKey(kind);
}

SetupChecker::SetupChecker(SystemPaths paths, std::unique_ptr<Biometrics> biometrics,
                           std::unique_ptr<Terminal> terminal, std::unique_ptr<PackageInstaller> packages,
                           QObject *parent)
    : QObject(parent), m_paths(std::move(paths)), m_biometrics(std::move(biometrics)),
      m_terminal(std::move(terminal)), m_packages(std::move(packages))
{
    // Keeps m_packages from being null, so install and enableFingerprint can ask available()
    // without a test of their own.
    if (!m_packages)
        m_packages = std::make_unique<NoPackageInstaller>();
}

// Defined here because the header only forward-declares Biometrics, Terminal and PackageInstaller,
// and unique_ptr needs the complete types to destroy them.
SetupChecker::~SetupChecker() = default;

void SetupChecker::setItems(QList<Item> value)
{
    // A check that finds the same as the last one stops here, so listeners are not told of rows
    // that did not change.
    if (m_items == value)
        return;
    m_items = std::move(value);
    emit itemsChanged();
}

void SetupChecker::setInstalling(std::optional<Kind> value)
{
    if (m_installing == value)
        return;
    m_installing = value;
    emit installingChanged();
}

void SetupChecker::setShowSetup(bool value)
{
    if (m_showSetup == value)
        return;
    m_showSetup = value;
    emit showSetupChanged();
}

void SetupChecker::setSstpcPath(std::optional<QString> value)
{
    if (m_sstpcPath == value)
        return;
    m_sstpcPath = std::move(value);
    emit sstpcPathChanged();
}

void SetupChecker::setManualCommand(std::optional<QString> value)
{
    if (m_manualCommand == value)
        return;
    m_manualCommand = std::move(value);
    emit manualCommandChanged();
}

void SetupChecker::appendOutput(const QString &text)
{
    if (text.isEmpty())
        return;
    // Nothing in this class clears m_output, so the text of one installer follows that of the one
    // before.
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

bool SetupChecker::buildToolsInstalled(const SystemPaths &paths)
{
    return QFileInfo(paths.at(buildEssentialList)).isFile();
}

bool SetupChecker::rootMayExecute(const QString &path)
{
    struct stat info
    {
    };
    // The mode bits are read instead of asking access(), which would answer for our own account.
    // With -rwsr-xr-- root:dip, an account outside dip may not execute the file, yet S_IXUSR is
    // set and the answer is true. An empty path or a failed stat gives false.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool SetupChecker::fingerprintForSudoEnabled(const SystemPaths &paths)
{
    // The bound is 1048576 bytes. When the read gives an error, the feature counts as not enabled.
    const auto file = boundedFile::read(paths.at(commonAuth), 1 << 20);
    if (!file)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts when its result becomes a QString, so hasError() has its answer only
    // after this assignment.
    const QString text = decoder.decode(file.value().bytes);
    if (decoder.hasError())
        return false;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        line = trimSpacesAndTabs(line);
        // Blanks are trimmed first, so an indented auth line counts, while comments and lines of
        // other kinds, such as session, do not.
        if (line.startsWith(u'#') || !line.startsWith(u"auth"))
            continue;
        if (line.contains(u"pam_fprintd.so"))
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
        // Tested before each candidate: a usable configured path skips them all, and an unusable
        // one falls back to them.
        if (sstpc)
            break;
        if (m_paths.isExecutableFile(QLatin1String(candidate)))
            sstpc = m_paths.at(QLatin1String(candidate));
    }
    // Set before the rows are built: the sstpc row below reads m_sstpcPath, and whoever hears
    // itemsChanged finds the path already up to date.
    setSstpcPath(sstpc);

    // A probe under way answers for this check too.
    if (!m_readerAsked) {
        // Set before probe(), because the answer may come inside that call and clears the flag;
        // set afterwards, it would stay true and block later probes. While m_checking is true,
        // readerAnswered only stores the answer, and the fingerprint row built below picks it up.
        m_readerAsked = true;
        m_checking = true;
        QPointer<SetupChecker> self(this);
        m_biometrics->probe([self](bool available) {
            if (self)
                self->readerAnswered(available);
        });
        m_checking = false;
    }

    const std::optional<QString> brew = brewPath();
    const bool hasPppd = rootMayExecute(m_paths.at(pppd));
    const bool kernelPpp = kernelHasPpp(m_paths, runningKernelRelease());
    const bool found = m_sstpcPath.has_value();

    // In a required row, missing makes missingRequired() true. Optional components that are absent
    // get off instead, and a kernel without PPP gets unavailable, since no installer here can
    // provide it.
    QList<Item> items;
    if (brew) {
        const bool tools = buildToolsInstalled(m_paths);
        items.append({Kind::commandLineTools, tr("Build tools (build-essential)"),
                      tools ? tr("Installed") : tr("Optional. Homebrew builds some programs with them."),
                      tools ? Status::ok : Status::off, false});
        items.append({Kind::homebrew, QStringLiteral("Homebrew"), *brew, Status::ok, false});
    }
    items.append({Kind::sstpc, tr("sstpc (SSTP client)"),
                  found ? *m_sstpcPath : tr("Makes the VPN connection. Debian package: sstp-client."),
                  found ? Status::ok : Status::missing, true});
    items.append({Kind::pppd, tr("pppd (PPP daemon)"),
                  hasPppd ? m_paths.at(pppd) : tr("sstpc runs it for the connection. Debian package: ppp."),
                  hasPppd ? Status::ok : Status::missing, true});
    // Nothing to install: the kernel has it or not.
    items.append({Kind::kernelPpp, tr("PPP support in the kernel"),
                  kernelPpp
                      ? tr("Available")
                      : tr("This kernel has no PPP support. Load it with \"sudo modprobe ppp_generic\", "
                           "or use a kernel with PPP."),
                  kernelPpp ? Status::ok : Status::unavailable, true});
    items.append(rightToConnect());
    items.append(fingerprint());
    applyItems(std::move(items));
}

SetupChecker::Item SetupChecker::fingerprint() const
{
    // Until the first answer, a row that offers nothing, as without a reader, but says no more
    // than it knows.
    Item item{Kind::fingerprint, tr("Fingerprint approval for sudo"),
              m_reader ? tr("No fingerprint reader found.") : tr("Looking for a fingerprint reader…"),
              Status::unavailable, false};
    // No answer yet is treated like no reader. The PAM file is read only once a reader is known,
    // and again at each call, so a change made outside the application shows at the next check.
    if (m_reader.value_or(false) && fingerprintForSudoEnabled(m_paths)) {
        item.detail = tr("Enabled");
        item.status = Status::ok;
    } else if (m_reader.value_or(false)) {
        item.detail = tr("Optional. Touch the reader instead of typing your password when sudo asks.");
        item.status = Status::off;
    }
    return item;
}

// Runs from the probe's callback, during check or later. Clearing m_readerAsked lets the next
// check probe again; until that answer comes, m_reader keeps this one for the row.
void SetupChecker::readerAnswered(bool available)
{
    m_readerAsked = false;
    m_reader = available;
    // An answer during the check is in its rows already.
    if (m_checking)
        return;
    // Works on a copy, because setItems compares the new list with m_items to decide whether to
    // emit. Only the fingerprint row is made anew; the others stay as the last check left them.
    QList<Item> items = m_items;
    for (Item &item : items) {
        if (item.kind == Kind::fingerprint)
            item = fingerprint();
    }
    applyItems(std::move(items));
}

void SetupChecker::applyItems(QList<Item> items)
{
    // Worked out before the list is moved away in setItems. Without an m_manualKind no row
    // matches. After install(Kind::pppd) has left a command, the first list whose pppd row is ok
    // drops it.
    const bool manualDone = std::any_of(items.begin(), items.end(), [this](const Item &item) {
        return item.kind == m_manualKind && item.status == Status::ok;
    });
    setItems(std::move(items));
    if (m_manualCommand && manualDone) {
        // Kind and command go together, so a kind left over from an old command cannot drop a
        // later one.
        m_manualKind.reset();
        setManualCommand(std::nullopt);
    }
}

namespace {

// The account's groups as this login has them (a group joined since counts after the next login),
// and as the group database lists them now.
bool inGroupNow(const char *name)
{
    const struct group *entry = ::getgrnam(name);
    if (!entry)
        return false;
    // The first getgroups call only counts, the second fills the vector, and the resize cuts it to
    // the number written. A failed call returns -1, which becomes an empty list.
    std::vector<gid_t> groups(size_t(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(size_t(std::max(0, ::getgroups(int(groups.size()), groups.data()))));
    // The effective group is compared apart, since POSIX leaves open whether getgroups includes
    // it.
    return ::getegid() == entry->gr_gid ||
           std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end();
}

bool listedInGroup(const char *name)
{
    const struct group *entry = ::getgrnam(name);
    const struct passwd *me = ::getpwuid(::getuid());
    if (!entry || !me)
        return false;
    for (char **member = entry->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, me->pw_name) == 0)
            return true;
    // An account that has this as its primary group need not be named in gr_mem, so the group
    // number is compared as well.
    return me->pw_gid == entry->gr_gid;
}

} // namespace

// Tries the answers in turn, and the first that fits settles the row: no launcher, in the group
// zelvo, in the group sudo, added to zelvo but not in this login, and last a question to sudo. As
// zelvo is tested before sudo, an account in both is told that it connects without a password.
SetupChecker::Item SetupChecker::rightToConnect() const
{
    Item item{Kind::rightToConnect, tr("Right to connect"), {}, Status::ok, false};
    const QString launcher = TunnelLauncher::installed(m_paths);
    if (launcher.isEmpty()) {
        item.status = Status::off;
        item.detail =
            tr("Zelvo's tunnel launcher is not installed, so sudo runs sstpc itself. A sudo rule for "
               "sstpc gives full root to whoever holds it; Zelvo's package installs a launcher "
               "that starts only the tunnel.");
        return item;
    }
    // Kept in a variable because constData() points into it for the calls below.
    const QByteArray group = TunnelLauncher::group.toLatin1();
    if (inGroupNow(group.constData())) {
        item.detail = tr("This account is in the group “zelvo” and connects without a password.");
        return item;
    }
    if (inGroupNow("sudo")) {
        item.detail = tr("This account is in the group “sudo”: sudo asks for its password when you connect.");
        return item;
    }
    // The row is not a required one, so this status does not affect missingRequired().
    item.status = Status::missing;
    // This login was found above to lack the group, so a name in the database means a membership
    // that takes effect at the next login.
    if (listedInGroup(group.constData())) {
        item.detail = tr("This account was added to the group “zelvo”: log out and in again to connect.");
        return item;
    }
    // Asked last: sudo tells the administrator of every refused account it is asked about.
    QProcess sudo;
    sudo.setProgram(m_paths.at(QStringLiteral("/usr/bin/sudo")));
    // With -n sudo fails rather than ask for a password, and -l with a command only tells whether
    // it is allowed, without running it. Exit code 0 means yes.
    sudo.setArguments({QStringLiteral("-n"), QStringLiteral("-l"), QStringLiteral("--"), launcher});
    sudo.setStandardInputFile(QProcess::nullDevice());
    sudo.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    sudo.setProcessEnvironment(environment);
    sudo.start();
    // Blocks the calling thread for up to three seconds. waitForFinished is also false when sudo
    // could not start, and that case ends in the same advice as a refusal.
    if (sudo.waitForFinished(3000) && sudo.exitStatus() == QProcess::NormalExit && sudo.exitCode() == 0) {
        item.status = Status::ok;
        item.detail = tr("sudo lets this account start the tunnel.");
        return item;
    }
    // Still running after the wait: it is ended here, so that the local QProcess is not destroyed
    // with a live child.
    if (sudo.state() != QProcess::NotRunning) {
        sudo.kill();
        sudo.waitForFinished(1000);
    }
    const QString account = TunnelLauncher::accountName();
    item.detail = tr("An administrator gives this account the right with \"sudo adduser %1 zelvo\"; "
                     "then log out and in again. An account with its own sudo rights connects "
                     "with its password.")
                      .arg(account.isEmpty() ? QStringLiteral("NAME") : account);
    return item;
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
        // insert replaces, so an entry of env wins over an inherited variable of the same name.
        for (auto it = env->begin(); it != env->end(); ++it)
            merged.insert(it.key(), it.value());
        process->setProcessEnvironment(merged);
    }
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A program that asks a question reads end of file at once, instead of waiting for an answer
    // nobody can give.
    process->setStandardInputFile(QProcess::nullDevice());

    // A character split between two reads is joined, not dropped.
    auto decoder = std::make_shared<Utf8Stream>();
    // The process is the context of its own connections, so they last as long as it does. With
    // this object as the context, its deletion would cut them, and the end would neither free the
    // process nor reach onExit. The QPointer guards only the output.
    QPointer<SetupChecker> self(this);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [self, process, decoder] {
        const QString text = decoder->decode(process->readAllStandardOutput());
        if (self && !text.isEmpty())
            self->appendOutput(text);
    });
    QObject::connect(process, &QProcess::finished, process, [self, process, decoder, onExit](int exitCode) {
        // Everything the program wrote lands before its end is reported.
        // In this order: the operands of + may be evaluated either way round.
        QString text = decoder->decode(process->readAllStandardOutput());
        text += decoder->finish();
        if (self && !text.isEmpty())
            self->appendOutput(text);
        // Not a plain delete: this runs inside a signal of the process, which must survive until
        // the emission is over.
        process->deleteLater();
        if (onExit)
            onExit(exitCode);
    });

    process->start(QIODevice::ReadOnly);
    // Waits without a time limit, so a failed start is known before run returns. finished is not
    // emitted for a program that never started, so onExit is called here and nowhere else. The
    // error text is copied first because the delete takes its source away.
    if (!process->waitForStarted(-1)) {
        const QString error = process->errorString();
        delete process;
        appendLine(tr("Could not run %1: %2").arg(program, error));
        if (onExit)
            onExit(-1);
    }
}

zelvo::Result<void, QString> SetupChecker::openScript(const QString &path, const QString &text)
{
    std::error_code code;
    // A folder that exists already is no error, so the script can be written again and again.
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path).path()).toStdString(), code);
    if (code)
        return QString::fromLocal8Bit(code.message());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves an earlier script whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return file.errorString();
    using std::filesystem::perms;
    // replace sets the mode to exactly 0755, whatever the umask or an earlier file had given.
    std::filesystem::permissions(QFile::encodeName(path).toStdString(),
                                 perms::owner_all | perms::group_read | perms::group_exec |
                                     perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::replace, code);
    if (code)
        return QString::fromLocal8Bit(code.message());
    // A desktop without any of the known terminals is common enough: say so instead of "opened".
    return m_terminal->run(path);
}

QStringList SetupChecker::packages(Kind kind)
{
    // There is no default case, so the compiler can warn when a new Kind is not handled. An empty
    // list makes install() do nothing for that kind.
    switch (kind) {
    case Kind::commandLineTools:
        return {QStringLiteral("build-essential")};
    case Kind::sstpc:
        return {QStringLiteral("sstp-client")};
    case Kind::pppd:
        return {QStringLiteral("ppp")};
    case Kind::fingerprint:
        return {QStringLiteral("libpam-fprintd")};
    case Kind::homebrew:
    case Kind::kernelPpp:
    case Kind::rightToConnect:
        break;
    }
    return {};
}

void SetupChecker::installPackages(Kind kind, const QStringList &names,
                                   const std::function<void(bool)> &onEnd)
{
    // Set before the service is asked, so that a second request made meanwhile is turned away by
    // the test of m_installing in install and enableFingerprint.
    setInstalling(kind);
    appendLine(tr("Installing %1 with the package manager…").arg(names.join(u' ')));
    // Every tenth percent is plenty in a pane of a few lines.
    auto shown = std::make_shared<int>(-10);
    QPointer<SetupChecker> self(this);
    PackageInstaller::Events events;
    events.message = [self](const QString &line) {
        if (self)
            self->appendLine(line);
    };
    events.progress = [self, shown](int percent) {
        // Compares whole tens. Starting from -10, the reports 0, 4, 12, 19 and 25 show as 0, 12
        // and 25. The counter is shared, so copies of the callback go on from the same value.
        if (!self || percent / 10 <= *shown / 10)
            return;
        *shown = percent;
        self->appendLine(tr("%1% done").arg(percent));
    };
    // m_installing is cleared before onEnd, because onEnd may begin the next step and set it
    // again, as enableFingerprint does with runPamAuthUpdate.
    events.finished = [self, onEnd](bool installed) {
        if (self)
            self->setInstalling(std::nullopt);
        if (onEnd)
            onEnd(installed);
    };
    m_packages->install(names, std::move(events));
}

void SetupChecker::install(Kind kind, const std::function<void()> &onDone)
{
    const QStringList names = packages(kind);
    // Returns without calling onDone, both for a kind that has no packages and while another
    // installer runs.
    if (names.isEmpty() || m_installing)
        return;
    if (!m_packages->available()) {
        const QString command = QStringLiteral("sudo apt-get install ") + names.join(u' ');
        // Tells applyItems which row has to become ok before the command is dropped. For
        // Kind::pppd the command is "sudo apt-get install ppp".
        m_manualKind = kind;
        setManualCommand(command);
        appendLine(
            tr("No package service (PackageKit) is running. Install from a terminal with: %1").arg(command));
        return;
    }
    QPointer<SetupChecker> self(this);
    installPackages(kind, names, [self, names, onDone](bool installed) {
        if (self)
            self->appendLine(installed ? tr("%1 installed.").arg(names.join(u' '))
                                       : tr("Not installed (cancelled or failed)."));
        // Called after a failure too, and even when this object is gone, so the callback must not
        // count on either.
        if (onDone)
            onDone();
    });
}

void SetupChecker::enableFingerprint(const std::function<void()> &onDone)
{
    if (m_installing)
        return;
    // This file comes with libpam-fprintd. When it is there, only the enabling is left, and no
    // package service is needed for that.
    const bool moduleThere = QFileInfo(m_paths.at(fprintdPamConfig)).isFile();
    if (moduleThere)
        return runPamAuthUpdate(onDone);
    if (!m_packages->available()) {
        // Joined with && so that pam-auth-update runs only after the package was installed.
        const QString command = QStringLiteral("sudo apt-get install libpam-fprintd && "
                                               "sudo pam-auth-update --enable fprintd");
        m_manualKind = Kind::fingerprint;
        setManualCommand(command);
        appendLine(tr("No package service (PackageKit) is running. Enable it from a terminal with: %1")
                       .arg(command));
        return;
    }
    QPointer<SetupChecker> self(this);
    installPackages(Kind::fingerprint, packages(Kind::fingerprint), [self, onDone](bool installed) {
        // onDone is handed on and called at the end of that step; the other paths call it below.
        // Either way it runs once.
        if (self && installed)
            return self->runPamAuthUpdate(onDone);
        if (self)
            self->appendLine(tr("Not changed (cancelled or failed)."));
        if (onDone)
            onDone();
    });
}

void SetupChecker::runPamAuthUpdate(const std::function<void()> &onDone)
{
    // Needed even straight after a package install, since installPackages has cleared the field by
    // then.
    setInstalling(Kind::fingerprint);
    appendLine(tr("Enabling fingerprint approval for sudo…"));
    appendOutput(QStringLiteral("$ pkexec pam-auth-update --enable fprintd\n"));
    QPointer<SetupChecker> self(this);
    run(m_paths.at(pkexec), {pamAuthUpdate, QStringLiteral("--enable"), QStringLiteral("fprintd")},
        std::nullopt, [self, onDone](int status) {
            // status is the exit code, or -1 when pkexec could not be started. A dismissed
            // password dialog also gives a nonzero code, so these cases share one message.
            if (self) {
                self->setInstalling(std::nullopt);
                self->appendLine(status == 0 ? tr("Fingerprint approval enabled.")
                                             : tr("Not changed (cancelled or failed)."));
            }
            if (onDone)
                onDone();
        });
}

void SetupChecker::openManualCommand()
{
    if (!m_manualCommand)
        return;
    // The script runs the command, prints an empty line and the closing sentence, then waits in
    // read for Enter, so it does not end before the user has seen the result.
    const QString script =
        QStringLiteral("#!/bin/sh\n") + *m_manualCommand + QStringLiteral("\necho\necho \"") +
        tr("Finished. Go back to Zelvo and click Check Again.") + QStringLiteral("\"\nread line\n");
    const auto opened =
        openScript(m_paths.cachesDir() + QStringLiteral("/Zelvo/install-packages.sh"), script);
    // error() may be read on failure only: it dereferences an optional that is empty after
    // success.
    const QString error = opened ? QString() : opened.error();
    if (opened)
        appendLine(tr("The command opened in a terminal. Follow it there, then click Check Again."));
    else
        appendLine(tr("Could not open a terminal: %1").arg(error));
}

QString SetupChecker::permissionText(Kind kind)
{
    switch (kind) {
    case Kind::commandLineTools:
    case Kind::sstpc:
    case Kind::pppd:
        // The names come from the list that install() uses, so the text asks about exactly what
        // will be installed: for Kind::sstpc, sstp-client.
        return tr("Zelvo will install the Debian package %1 through the package manager, "
                  "which asks for your password.")
            .arg(packages(kind).join(u' '));
    case Kind::homebrew:
    case Kind::kernelPpp:
    case Kind::rightToConnect:
        return QString();
    case Kind::fingerprint:
        return tr(
            "Zelvo will install libpam-fprintd if needed and run \"pam-auth-update --enable fprintd\" as "
            "root, which adds fingerprint approval to the common login settings (/etc/pam.d/common-auth). "
            "The system asks for your password. This also applies to sudo in a terminal and to logging "
            "in.");
    }
    return {};
}
