#pragma once

// The platform services of an AppModel, faked for tests: a system rooted in a temporary folder, an
// in-memory key store, an owner check that answers as told, and a fake sudo that runs its command.
#include "app/AppModel.h"
#include "Fakes.h"
#include "MemoryKeyStore.h"
#include "TestSupport.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QTimer>

namespace test {

// A home and a root of its own; services() hands out fakes whose handles stay here for the test.
class FakeServices
{
public:
    FakeServices()
    {
        root = dir.filePath("root");
        QDir().mkpath(root);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("cache")));
        writeScript(dir.filePath("sudo"), QString::fromLatin1(fakeSudo));
    }

    // A fake program at a fixed path under the root, e.g. "/usr/sbin/sstpc".
    QString program(const QString &fixed, const QString &body = QStringLiteral("exit 0")) const
    {
        QDir().mkpath(QFileInfo(root + fixed).path());
        return writeScript(root + fixed, body);
    }

    AppModel::Services services()
    {
        AppModel::Services s;
        s.paths = SystemPaths(root);
        s.keys = std::make_unique<SharedKeyStore>(*keys);
        auto owner = std::make_unique<ScriptedOwnerAuth>();
        auth = owner.get();
        s.ownerAuth = std::move(owner);
        XdgAutostart::Options autostart;
        autostart.paths = SystemPaths(root);
        autostart.executable = QStringLiteral("/usr/bin/zelvo");
        s.autostart = std::make_unique<XdgAutostart>(autostart);
        s.biometrics = std::make_unique<SystemBiometrics>();
        s.terminal = std::make_unique<FakeTerminal>(QStringLiteral("no terminal in tests"));
        s.vpn.sudoPath = dir.filePath("sudo");
        s.vpn.privateDir = dir.filePath("private");
        s.vpn.stopGracePeriod = std::chrono::milliseconds(500);
        return s;
    }

    QStringList sudoArgs() const
    {
        QString text = QString::fromUtf8(readFile(dir.filePath("args")));
        text.chop(1);
        return text.split(u'\n');
    }

    QTemporaryDir dir;
    QString root;
    MemoryKeyStore keyStore;
    MemoryKeyStore *keys = &keyStore;
    ScriptedOwnerAuth *auth = nullptr;
};

} // namespace test
