#pragma once

// The one builder of an application's platform services for tests: a machine of its own in a
// temporary folder, an in-memory key store, an owner check that answers as told, a terminal and a
// file browser that record what they are asked, and a fake sudo that runs its command.
#include "FakeCertificateCheck.h"
#include "Fakes.h"
#include "MemoryKeyStore.h"
#include "TestSupport.h"
#include "app/AppModel.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/FileManager.h"
#include "platform/OwnerAuth.h"
#include "platform/ProcessTable.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace test {

// The fixed paths live under root/, the user's folders under home/config, home/cache and run/;
// nothing reads or changes the environment. Set the knobs, then call services(); the handles of the
// last set it made stay here for the test.
class FakeServices
{
public:
    FakeServices()
    {
        root = path(u"root"_s);
        // The kernel under the root has PPP, so connecting gets past the check for it.
        for (const char *folder : {"root/sys/module/ppp_generic", "home/config", "home/cache", "run"})
            QDir().mkpath(path(QLatin1String(folder)));
        QFile::setPermissions(path(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeScript(path(u"sudo"_s), QString::fromLatin1(fakeSudo));
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // A fixed absolute path such as "/usr/sbin/sstpc", under the root.
    QString at(const QString &fixed) const { return root + fixed; }
    SystemPaths paths() const
    {
        return SystemPaths(root, {path(u"home/config"_s), path(u"home/cache"_s), path(u"run"_s)});
    }

    // A fake program at a fixed path under the root.
    QString program(const QString &fixed, const QString &body = QStringLiteral("exit 0")) const
    {
        QDir().mkpath(QFileInfo(at(fixed)).path());
        return writeScript(at(fixed), body);
    }

    AppModel::Services services()
    {
        AppModel::Services s;
        s.paths = paths();
        s.keys = std::make_unique<SharedKeyStore>(keyStore);
        auto owner = std::make_unique<ScriptedOwnerAuth>();
        auth = owner.get();
        s.ownerAuth = std::move(owner);
        s.autostart =
            std::make_shared<XdgAutostartService>(XdgAutostartService::Options{paths(), autostartExecutable});
        s.biometrics = std::make_unique<FakeBiometrics>(biometrics);
        auto fakeTerminal = std::make_unique<FakeTerminal>(terminalFailure);
        terminal = fakeTerminal.get();
        s.terminal = std::move(fakeTerminal);
        auto fakePackages = std::make_unique<FakePackageInstaller>();
        packages = fakePackages.get();
        s.packages = std::move(fakePackages);
        s.fileManager = std::make_unique<RecordingFileManager>(revealed, &fileManagerFailure);
        s.launch.environment = environment;
        s.launch.cgroupFile = path(u"cgroup"_s);
        s.launch.autostart = s.autostart;
        s.launch.processes = std::make_shared<FixedProcessTable>(std::nullopt);
        s.launch.now = [] { return QDateTime::currentDateTimeUtc(); };
        s.vpn.sudoPath = path(u"sudo"_s);
        s.vpn.privateDir = path(u"run/zelvo"_s);
#ifdef ZELVO_WATCHER
        s.vpn.watcherPath = QStringLiteral(ZELVO_WATCHER);
#endif
        s.vpn.system = paths();
        s.vpn.certificateCheck = fakeCertificateCheck(certificate);
        s.vpn.stopGracePeriod = stopGracePeriod;
        s.reconnectTimer = reconnectTimer;
        return s;
    }

    // The argument words the fake sudo was last started with.
    QStringList sudoArgs() const
    {
        QString text = QString::fromUtf8(readFile(path(u"args"_s)));
        text.chop(1);
        return text.split(u'\n');
    }

    QTemporaryDir dir;
    QString root;

    // Read by services().
    bool biometrics = false;
    QString terminalFailure;                                        // empty: the terminal opens
    QString autostartExecutable = QStringLiteral("/usr/bin/zelvo"); // what the autostart entry starts
    QProcessEnvironment environment;                                // what the launch context sees
    std::chrono::milliseconds stopGracePeriod = VPNController::Options().stopGracePeriod;
    std::shared_ptr<ReconnectTimer> reconnectTimer; // none: real time
    // What the fake check of the server's certificate answers; by default the system trusts it.
    std::shared_ptr<FakeCertificateCheck::Answer> certificate =
        std::make_shared<FakeCertificateCheck::Answer>();

    // Outlives every model made from it: a restart keeps the key.
    MemoryKeyStore keyStore;
    MemoryKeyStore *keys = &keyStore;
    ScriptedOwnerAuth *auth = nullptr;
    FakeTerminal *terminal = nullptr;
    FakePackageInstaller *packages = nullptr;
    QStringList revealed;       // the files the file browser was asked to show
    QString fileManagerFailure; // what the file browser says when it cannot show one; empty: it can
};

// Saves through the model as the settings editor does, and waits for its reply.
inline zelvo::Result<void, QString> saveConfig(AppModel &model, const QString &server,
                                               const QString &username, const QString &password,
                                               const QString &sstpcPath)
{
    auto reply = std::make_shared<std::optional<zelvo::Result<void, QString>>>();
    model.saveConfig(server, username, password, sstpcPath,
                     [reply](const zelvo::Result<void, QString> &result) { *reply = result; });
    if (!waitUntil([&] { return reply->has_value(); }))
        return QStringLiteral("saveConfig never replied");
    return **reply;
}

} // namespace test
