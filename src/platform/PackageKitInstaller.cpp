/*
 * Installs packages by driving PackageKit over D-Bus without blocking. Each install() call creates
 * one job, which runs up to two transactions in turn: a resolve that sorts the wanted names into
 * installed and available, then an install of the ids that are left. Method replies only move a
 * transaction along; what it found and how it ended come as signals, and onFinished() picks the
 * next step by m_installing. Success and failure both end in finish(), which reports once and has
 * the job delete itself.
 */
#include "platform/PackageKitInstaller.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QSet>
#include <QVariantMap>

namespace {

const auto managerPath = QStringLiteral("/org/freedesktop/PackageKit");
const auto managerInterface = QStringLiteral("org.freedesktop.PackageKit");
const auto transactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");
const auto propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// PackageKit's enumerations; filters and flags are bit fields of 1 << value.
constexpr qulonglong filterNone = 1ULL << 1;
constexpr qulonglong flagOnlyTrusted = 1ULL << 1;
constexpr uint infoInstalled = 1;
constexpr uint exitSuccess = 1;
// Polkit's question and a slow mirror both happen inside one call.
constexpr int callTimeout = 30 * 60 * 1000;

QString serviceName()
{
    return QLatin1String(PackageKitInstaller::service);
}

} // namespace

// One install: resolve, then install what is not there yet. Deletes itself once it has reported.
class PackageKitJob final : public QObject
{
    Q_OBJECT

public:
    PackageKitJob(QDBusConnection bus, QStringList names, PackageInstaller::Events events)
        : m_bus(std::move(bus)), m_names(std::move(names)), m_events(std::move(events)),
          m_watcher(serviceName(), m_bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        // Once the service is gone no Finished signal can come, and without this the job could
        // wait for ever with the caller hearing nothing.
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { fail(tr("The package service stopped before it finished.")); });
    }

    void start() { createTransaction(); }

public slots:
    void onPackage(uint info, const QString &id, const QString &)
    {
        // A package id has the form name;version;arch;data, so foo;1.2;amd64;main gives the name
        // foo here and the line "foo 1.2" below.
        const QString name = id.section(u';', 0, 0);
        if (!m_installing) {
            // If a name comes both as installed and as available, the order does not matter, since
            // install() looks at m_installed first. Of several available ids the first one sent is
            // kept.
            if (info == infoInstalled)
                m_installed.insert(name);
            else if (!m_available.contains(name))
                m_available.insert(name, id);
            return;
        }
        // The same id can be signalled again as its work moves from one stage to the next; one
        // line per package is enough.
        if (m_reported.contains(id))
            return;
        m_reported.insert(id);
        message(QStringLiteral("%1 %2").arg(name, id.section(u';', 1, 1)));
    }

    void onErrorCode(uint, const QString &details) { message(details); }

    void onFinished(uint exit, uint)
    {
        // Lets go of this transaction before install() may subscribe to a second one, as m_path
        // holds just one.
        unsubscribe();
        if (exit != exitSuccess) {
            finish(false);
        } else if (m_installing) {
            finish(true);
        } else {
            install();
        }
    }

    void onPropertiesChanged(const QString &, const QVariantMap &changed, const QStringList &)
    {
        // The resolve's own progress would read as the install's, and run to 100 before it starts.
        const auto percentage = changed.find(QStringLiteral("Percentage"));
        if (!m_installing || percentage == changed.end())
            return;
        // 101 is PackageKit's "not known".
        const uint value = percentage->toUInt();
        if (value <= 100 && m_events.progress)
            m_events.progress(int(value));
    }

private:
    void message(const QString &line)
    {
        if (m_events.message)
            m_events.message(line);
    }

    void fail(const QString &line)
    {
        if (m_done)
            return;
        unsubscribe();
        message(line);
        finish(false);
    }

    void finish(bool installed)
    {
        // A refused call, a stopped service and Finished can each end the job, even one after the
        // other before the deletion takes place. The first one counts, so the caller hears back
        // exactly once.
        if (m_done)
            return;
        m_done = true;
        if (m_events.finished)
            m_events.finished(installed);
        // Deferred, because this runs inside a slot or a reply handler of the job itself.
        deleteLater();
    }

    // Answers a call; `next` gets the reply when it is no error.
    void call(const QDBusMessage &message, const std::function<void(const QDBusMessage &)> &next)
    {
        // The watcher is a child of the job, so a reply that comes after the job's deletion runs
        // nothing.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, callTimeout), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, next] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ErrorMessage)
                fail(tr("The package service refused: %1").arg(reply.errorMessage()));
            else if (!m_done)
                next(reply);
        });
    }

    void createTransaction()
    {
        call(QDBusMessage::createMethodCall(serviceName(), managerPath, managerInterface,
                                            QStringLiteral("CreateTransaction")),
             [this](const QDBusMessage &reply) {
                 const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
                 if (path.isEmpty())
                     return fail(tr("The package service gave no transaction."));
                 // Subscribed before the first method is sent to the transaction, so that no
                 // signal of its work is missed.
                 subscribe(path);
                 m_installing ? requestInstall() : requestResolve();
             });
    }

    void subscribe(const QString &path)
    {
        m_path = path;
        m_bus.connect(serviceName(), path, transactionInterface, QStringLiteral("Package"), this,
                      SLOT(onPackage(uint, QString, QString)));
        m_bus.connect(serviceName(), path, transactionInterface, QStringLiteral("ErrorCode"), this,
                      SLOT(onErrorCode(uint, QString)));
        m_bus.connect(serviceName(), path, transactionInterface, QStringLiteral("Finished"), this,
                      SLOT(onFinished(uint, uint)));
        m_bus.connect(serviceName(), path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    }

    void unsubscribe()
    {
        // Nothing is subscribed: no transaction exists yet, or onFinished() has already run. This
        // lets fail() come here at any time.
        if (m_path.isEmpty())
            return;
        m_bus.disconnect(serviceName(), m_path, transactionInterface, QStringLiteral("Package"), this,
                         SLOT(onPackage(uint, QString, QString)));
        m_bus.disconnect(serviceName(), m_path, transactionInterface, QStringLiteral("ErrorCode"), this,
                         SLOT(onErrorCode(uint, QString)));
        m_bus.disconnect(serviceName(), m_path, transactionInterface, QStringLiteral("Finished"), this,
                         SLOT(onFinished(uint, uint)));
        m_bus.disconnect(serviceName(), m_path, propertiesInterface, QStringLiteral("PropertiesChanged"),
                         this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        m_path.clear();
    }

    QDBusMessage transactionCall(const QString &method) const
    {
        return QDBusMessage::createMethodCall(serviceName(), m_path, transactionInterface, method);
    }

    void requestResolve()
    {
        QDBusMessage resolve = transactionCall(QStringLiteral("Resolve"));
        resolve << QVariant::fromValue(filterNone) << m_names;
        // The matches come to onPackage() and the end to onFinished(), so the reply itself needs
        // no handling. An error reply still fails the job through call().
        call(resolve, [](const QDBusMessage &) {});
    }

    // After the resolve: what is left to install, or why nothing can be.
    void install()
    {
        // With foo installed and bar available, only bar's id goes into m_ids. A name found in
        // neither ends the job here, before anything has been installed.
        for (const QString &name : m_names) {
            if (m_installed.contains(name))
                continue;
            if (!m_available.contains(name))
                return fail(tr("The package %1 was not found.").arg(name));
            m_ids << m_available.value(name);
        }
        if (m_ids.isEmpty()) {
            message(tr("Already installed."));
            return finish(true);
        }
        // Set before the new transaction is asked for: the reply handler chooses requestInstall()
        // by it, and the signal handlers change their meaning with it.
        m_installing = true;
        createTransaction();
    }

    void requestInstall()
    {
        // Lets polkit ask the user instead of refusing outright.
        QDBusMessage hints = transactionCall(QStringLiteral("SetHints"));
        hints << QStringList{QStringLiteral("interactive=true")};
        // The install is sent only once the hints are accepted, so they are in force when polkit
        // is consulted; a refusal of the hints ends the job.
        call(hints, [this](const QDBusMessage &) {
            QDBusMessage install = transactionCall(QStringLiteral("InstallPackages"));
            install << QVariant::fromValue(flagOnlyTrusted) << m_ids;
            call(install, [](const QDBusMessage &) {});
        });
    }

    // Must stay declared before m_watcher, which is constructed from it.
    QDBusConnection m_bus;
    QStringList m_names;
    PackageInstaller::Events m_events;
    QDBusServiceWatcher m_watcher;
    // The transaction now subscribed to; empty between transactions.
    QString m_path;
    QSet<QString> m_installed;
    QMap<QString, QString> m_available;
    QStringList m_ids;
    QSet<QString> m_reported;
    bool m_installing = false;
    bool m_done = false;
};

PackageKitInstaller::PackageKitInstaller(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool PackageKitInstaller::available() const
{
    QDBusConnectionInterface *bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!bus)
        return false;
    // Started on demand by the bus, so an idle system lists it only as activatable.
    return bus->isServiceRegistered(serviceName()).value() ||
           bus->activatableServiceNames().value().contains(serviceName());
}

void PackageKitInstaller::install(const QStringList &packages, Events events)
{
    // The job has no parent and keeps its own handle on the bus, so it may outlive this object;
    // finish() is what frees it.
    auto *job = new PackageKitJob(m_bus, packages, std::move(events));
    job->start();
}

#include "PackageKitInstaller.moc"
