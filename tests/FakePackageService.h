/*
 * Answers PackageKit and fprintd calls over D-Bus from state the test sets beforehand and reads
 * afterwards. Each CreateTransaction call exports a fresh transaction object; its Resolve and
 * InstallPackages note their arguments in the shared script at once, then send their signals from
 * a later turn of the event loop. The fprintd fake replies with device paths made from a count, or
 * keeps calls until the test releases them. ServiceThread makes and destroys such objects on its
 * own thread, and its run() blocks the caller, so a test can touch their state there without a
 * race.
 */
#pragma once

// A private bus of the test's own (its own dbus-daemon) with fakes of PackageKit and fprintd on it,
// so the installer and the reader check talk D-Bus as they do to the system bus.

#include "PrivateBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace test {

// What the fake PackageKit knows and does; the test sets it up and reads what was asked.
struct PackageScript
{
    QMap<QString, QString> available; // name -> package id
    QSet<QString> installed;
    // Comes after the Package signals and all the percentages, so the failure arrives when
    // progress has already been reported.
    std::optional<std::pair<uint, QString>> installError; // ErrorCode, then Finished(failed)
    bool refuseInstall = false;                           // a D-Bus error reply, as polkit's refusal
    // Sent in this order, one signal each: by default a listener sees a value above 100 and then a
    // step back to 100.
    QList<uint> percentages = {0, 40, 101, 100};

    // One entry per call: the filter (for installs, the flags) and the names or ids as they came.
    std::vector<std::pair<qulonglong, QStringList>> resolves;
    std::vector<std::pair<qulonglong, QStringList>> installs;
    QStringList hints;
};

class FakeTransaction : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")

public:
    // The script is held by reference and must outlive the transaction.
    FakeTransaction(QDBusConnection bus, QString path, PackageScript &script)
        : m_bus(std::move(bus)), m_path(std::move(path)), m_script(script)
    {
    }

public slots:
    void SetHints(const QStringList &hints) { m_script.hints << hints; }

    void Resolve(qulonglong filter, const QStringList &names)
    {
        m_script.resolves.emplace_back(filter, names);
        // The slot returns first, so the caller has its reply before the first signal.
        later([this, names] {
            for (const QString &name : names) {
                // A name both installed and available gives two Package signals; one that is
                // neither gives none, and the resolve still finishes with 1.
                if (m_script.installed.contains(name))
                    emit Package(1, name + QStringLiteral(";1;amd64;installed"), QString());
                if (m_script.available.contains(name))
                    emit Package(2, m_script.available.value(name), QString());
            }
            // As PackageKit does: the resolve reports a progress of its own, not the install's.
            percentages(QList<uint>{0, 100});
            emit Finished(1, 0);
        });
    }

    void InstallPackages(qulonglong flags, const QStringList &ids)
    {
        m_script.installs.emplace_back(flags, ids);
        if (m_script.refuseInstall) {
            // This replaces the normal reply. The ids are already recorded, but nothing is
            // scheduled, so no Finished follows a refusal.
            sendErrorReply(QStringLiteral("org.freedesktop.PackageKit.Transaction.RefusedByPolicy"),
                           QStringLiteral("Not authorized"));
            return;
        }
        later([this, ids] {
            for (const QString &id : ids) {
                emit Package(10, id, QString()); // downloading, then installing: one line each
                emit Package(11, id, QString());
            }
            percentages(m_script.percentages);
            if (m_script.installError) {
                emit ErrorCode(m_script.installError->first, m_script.installError->second);
                emit Finished(2, 0);
            } else {
                emit Finished(1, 0);
            }
        });
    }

signals:
    void Package(uint info, const QString &id, const QString &summary);
    void ErrorCode(uint code, const QString &details);
    void Finished(uint exit, uint runtime);

private:
    void percentages(const QList<uint> &values)
    {
        for (uint percent : values) {
            // Built by hand because the class declares no Percentage property; the path is the
            // transaction's own, which is how a listener tells one transaction's progress from
            // another's.
            QDBusMessage changed =
                QDBusMessage::createSignal(m_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("PropertiesChanged"));
            changed << QStringLiteral("org.freedesktop.PackageKit.Transaction")
                    << QVariantMap{{QStringLiteral("Percentage"), QVariant::fromValue(percent)}}
                    << QStringList();
            m_bus.send(changed);
        }
    }

    // With this as the context object, work still waiting is dropped when the transaction is
    // destroyed, so the captured pointer is not used afterwards.
    void later(std::function<void()> work) { QTimer::singleShot(0, this, std::move(work)); }

    QDBusConnection m_bus;
    QString m_path;
    PackageScript &m_script;
};

class FakePackageKit : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")

public:
    FakePackageKit(QDBusConnection bus, PackageScript &script) : m_bus(std::move(bus)), m_script(script)
    {
        // The object goes up before the name, so a client that sees the name appear finds the
        // object there.
        EXPECT_TRUE(m_bus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), this,
                                         QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(m_bus.registerService(QStringLiteral("org.freedesktop.PackageKit")));
    }

public slots:
    QDBusObjectPath CreateTransaction()
    {
        // Counted before the push: the first transaction is /1, the second /2. Nothing here
        // removes one, so no path is used twice.
        const QString path = QStringLiteral("/%1").arg(transactions.size() + 1);
        transactions.push_back(std::make_unique<FakeTransaction>(m_bus, path, m_script));
        m_bus.registerObject(path, transactions.back().get(),
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        return QDBusObjectPath(path);
    }

public:
    std::vector<std::unique_ptr<FakeTransaction>> transactions;

private:
    QDBusConnection m_bus;
    PackageScript &m_script;
};

class FakeFprintManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")

public:
    FakeFprintManager(QDBusConnection bus, int deviceCount) : devices(deviceCount), m_bus(bus)
    {
        EXPECT_TRUE(bus.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), this,
                                       QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(bus.registerService(QStringLiteral("net.reactivated.Fprint")));
    }

    // Answers the calls held back so far.
    void answerHeld()
    {
        // The list is emptied before the replies go out, so each call is answered once, with the
        // device count of this moment rather than of the call.
        for (const QDBusMessage &call : std::exchange(held, {}))
            m_bus.send(call.createReply(QVariant::fromValue(paths())));
    }

public slots:
    QList<QDBusObjectPath> GetDevices()
    {
        ++calls;
        if (hold) {
            // Qt then sends no reply of its own, and the empty list returned below never reaches
            // the caller.
            setDelayedReply(true);
            held << message();
            return {};
        }
        return paths();
    }

public:
    int devices;
    // As a busy or hung fprintd: calls wait for answerHeld().
    bool hold = false;
    int calls = 0;
    QList<QDBusMessage> held;

private:
    QList<QDBusObjectPath> paths() const
    {
        QList<QDBusObjectPath> list;
        // Two devices give Device/0 and Device/1; zero gives an empty list, not an error.
        for (int i = 0; i < devices; ++i)
            list << QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/%1").arg(i));
        return list;
    }

    QDBusConnection m_bus;
};

// Runs the fakes on a thread of their own, so a blocking call from the main thread gets its answer.
class ServiceThread
{
public:
    ServiceThread()
    {
        thread.start();
        context.moveToThread(&thread);
    }
    ~ServiceThread()
    {
        // Must come before quit(): run() waits for the thread's event loop, and would wait forever
        // once that had ended.
        run([this] { owned.clear(); });
        thread.quit();
        thread.wait();
    }

    void run(const std::function<void()> &work)
    {
        // Calling this from the service thread itself would deadlock; the wait also keeps what the
        // work captured by reference alive.
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }

    // Made on the service thread and destroyed there.
    template <typename T, typename... Args> T *make(Args &&...args)
    {
        // The pointer stays owned by this class, so the caller must not delete it. T has to derive
        // from QObject to fit the list.
        T *made = nullptr;
        run([&] {
            owned.push_back(std::make_unique<T>(std::forward<Args>(args)...));
            made = static_cast<T *>(owned.back().get());
        });
        return made;
    }

    QThread thread;
    QObject context;
    std::vector<std::unique_ptr<QObject>> owned;
};

} // namespace test
