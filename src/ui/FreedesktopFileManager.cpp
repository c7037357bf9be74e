#include "ui/FreedesktopFileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcFileManager, "zelvo.filemanager")

// The file's folder, or the nearest folder above it that exists: a file not yet written is shown
// as the place it will be in.
QString nearestFolder(const QString &path)
{
    QDir dir = QFileInfo(path).absoluteDir();
    while (!dir.exists() && !dir.isRoot())
        dir.setPath(QFileInfo(dir.absolutePath()).absolutePath());
    return dir.absolutePath();
}

bool openFolder(const QString &path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(nearestFolder(path))))
        return true;
    qCWarning(lcFileManager) << "no program opens folders";
    return false;
}

} // namespace

void FreedesktopFileManager::revealFile(const QString &path, Failed failed)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto openOrSay = [absolute, failed = std::move(failed)] {
        if (!openFolder(absolute) && failed)
            failed(tr("No file manager is installed to show %1.").arg(absolute));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!QFileInfo::exists(absolute) || !bus.isConnected()) {
        openOrSay();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // Asynchronous: a file manager being started by the bus must not freeze the window meanwhile.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, openOrSay](QDBusPendingCallWatcher *) {
                         if (watcher->isError())
                             openOrSay();
                         watcher->deleteLater();
                     });
}
