#pragma once

// The platform services of an AppModel, faked for tests: a system rooted in a temporary folder, an
// in-memory key store, an owner check that answers as told, and a fake sudo that runs its command.
#include "AppModel.h"
#include "MemoryKeyStore.h"
#include "TestSupport.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QTimer>

namespace test {

class ScriptedOwnerAuth final : public OwnerAuth
{
public:
    bool available = true;
    QString unavailableReason;
    bool succeeds = true;
    QStringList reasons; // what each evaluation asked for

    bool canEvaluate(QString *failureReason) override
    {
        if (!available && failureReason)
            *failureReason = unavailableReason;
        return available;
    }
    void evaluate(const QString &reason, Reply reply) override
    {
        reasons << reason;
        // Like the real check: the answer comes later, on the main thread.
        QTimer::singleShot(0, [reply, ok = succeeds] { reply(ok, ok ? QString() : QStringLiteral("denied")); });
    }
};

// Hands the model the test's own store, so the key outlives one model (a restart keeps it).
class SharedKeyStore final : public KeyStore
{
public:
    explicit SharedKeyStore(KeyStore &store) : m_store(store) {}
    qint32 find(const QString &service, const QString &account, std::optional<QByteArray> &data) override
    {
        return m_store.find(service, account, data);
    }
    qint32 add(const QString &service, const QString &account, const QString &label,
               const QByteArray &data) override
    {
        return m_store.add(service, account, label, data);
    }
    std::optional<QString> message(qint32 status) const override { return m_store.message(status); }

private:
    KeyStore &m_store;
};

class NoTerminal final : public Terminal
{
public:
    bool run(const QString &, QString &error) override
    {
        error = QStringLiteral("no terminal in tests");
        return false;
    }
};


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
        s.terminal = std::make_unique<NoTerminal>();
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
