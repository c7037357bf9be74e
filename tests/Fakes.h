#pragma once

// Stand-ins for the platform services, shared by every test that builds a model.
#include "platform/Biometrics.h"
#include "platform/FileManager.h"
#include "platform/KeyStore.h"
#include "platform/OwnerAuth.h"
#include "platform/PackageInstaller.h"
#include "platform/ProcessTable.h"
#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace test {

// Answers as told: by default the owner is let in. The answer comes later, from the event loop,
// like the real check's.
class ScriptedOwnerAuth final : public OwnerAuth
{
public:
    bool available = true;
    QString unavailableReason;
    bool succeeds = true;
    QStringList reasons; // what each evaluation asked for

    zelvo::Result<void, QString> canEvaluate() override
    {
        if (!available)
            return unavailableReason;
        return {};
    }
    void evaluate(const QString &reason, Reply reply) override
    {
        reasons << reason;
        QTimer::singleShot(0, qApp, [reply = std::move(reply), ok = succeeds] {
            reply(ok ? zelvo::Result<void, QString>()
                     : zelvo::Result<void, QString>(QStringLiteral("denied")));
        });
    }
};

// Records the scripts it is asked to open; fails with `failure` when that is set.
class FakeTerminal final : public Terminal
{
public:
    explicit FakeTerminal(QString failWith = {}) : failure(std::move(failWith)) {}
    zelvo::Result<void, QString> run(const QString &script) override
    {
        opened << script;
        if (!failure.isEmpty())
            return failure;
        return {};
    }
    QString failure;
    QStringList opened;
};

// Answers at once; with `hold` set, only at answer(), to every probe asked for meanwhile.
class FakeBiometrics final : public Biometrics
{
public:
    explicit FakeBiometrics(bool hasSensor = false) : available(hasSensor) {}
    void probe(std::function<void(bool)> onAnswer) override
    {
        ++probes;
        if (hold)
            waiting.push_back(std::move(onAnswer));
        else
            onAnswer(available);
    }
    void answer()
    {
        for (const std::function<void(bool)> &onAnswer : std::exchange(waiting, {}))
            onAnswer(available);
    }
    bool available;
    bool hold = false;
    int probes = 0;
    std::vector<std::function<void(bool)>> waiting;
};

// Reports what the test scripts; holds the end back until finish() when `hold` is set.
class FakePackageInstaller final : public PackageInstaller
{
public:
    bool available() const override { return isAvailable; }
    void install(const QStringList &packages, Events events) override
    {
        asked.push_back(packages);
        pending = std::move(events);
        if (!hold)
            finish();
    }
    void finish()
    {
        Events events = std::move(pending);
        pending = {};
        for (const QString &line : lines)
            events.message(line);
        for (int percent : percents)
            events.progress(percent);
        events.finished(succeeds);
    }

    bool isAvailable = true;
    bool hold = false;
    bool succeeds = true;
    QStringList lines;
    QList<int> percents;
    std::vector<QStringList> asked;
    Events pending;
};

// Records the files it is asked to show.
class RecordingFileManager final : public FileManager
{
public:
    explicit RecordingFileManager(QStringList &revealedFiles, const QString *failWith = nullptr)
        : revealed(revealedFiles), failure(failWith)
    {
    }
    void revealFile(const QString &path, Failed failed) override
    {
        revealed << path;
        if (failure && !failure->isEmpty())
            failed(*failure);
    }
    QStringList &revealed;
    const QString *failure; // read at each call; empty or none: a file manager shows the file
};

// The processes it is given; nothing stands for a table that cannot be read.
class FixedProcessTable final : public ProcessTable
{
public:
    explicit FixedProcessTable(std::optional<std::vector<Process>> processes)
        : m_processes(std::move(processes))
    {
    }
    std::optional<std::vector<Process>> currentUserProcesses() const override { return m_processes; }
    std::optional<std::vector<CommandLine>> commandLinesOf(uint) const override { return std::nullopt; }

private:
    std::optional<std::vector<Process>> m_processes;
};

// Hands a model the test's own store, so the key outlives one model (a restart keeps it).
class SharedKeyStore final : public KeyStore
{
public:
    explicit SharedKeyStore(KeyStore &store) : m_store(store) {}
    Found find(const QString &service, const QString &account) override
    {
        return m_store.find(service, account);
    }
    zelvo::Result<void, qint32> add(const QString &service, const QString &account, const QString &label,
                                    const QByteArray &data) override
    {
        return m_store.add(service, account, label, data);
    }
    std::optional<QString> message(qint32 status) const override { return m_store.message(status); }

private:
    KeyStore &m_store;
};

} // namespace test
