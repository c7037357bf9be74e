#include "ui/FreedesktopFileManager.h"

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// Receives what would be handed to the desktop's default handler for file URLs.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

const QString service = QStringLiteral("org.freedesktop.FileManager1");

// One case, because the bus name is shared by everything on the session bus.
TEST(FileManagerTest, ShowsTheFileThroughTheBusElseOpensItsFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no D-Bus session bus";
    if (bus.interface()->isServiceRegistered(service))
        GTEST_SKIP() << "a file manager already serves this bus";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Zelvo"));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/config.json");
    QFile(file).open(QIODevice::WriteOnly);

    OpenedUrls urls;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    FreedesktopFileManager fileManager;

    // Nobody on the bus shows files: the folder opens instead.
    fileManager.revealFile(file, {});
    ASSERT_TRUE(test::waitUntil([&] { return !urls.opened.isEmpty(); }));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // A file not written yet: the nearest folder there is.
    urls.opened.clear();
    fileManager.revealFile(dir.filePath(QStringLiteral("Missing/Zelvo/config.json")), {});
    ASSERT_TRUE(test::waitUntil([&] { return !urls.opened.isEmpty(); }));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

    FakeFileManager1 manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(service));
    urls.opened.clear();
    fileManager.revealFile(file, {});
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    test::spin(100);
    EXPECT_TRUE(urls.opened.isEmpty());

    bus.unregisterService(service);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

#include "test_FileManager.moc"
