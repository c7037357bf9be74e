#include "app/SingleInstance.h"
#include "common/Localized.h"
#include "platform/ProcessHardening.h"
#include "platform/QuitSignals.h"
#include "ui/AboutPanel.h"
#include "ui/FreedesktopFileManager.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/ZelvoApp.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcApp, "zelvo.app")

int main(int argc, char *argv[])
{
    // Before anything else, so no dump of this process can ever hold a password.
    const auto hardened = ProcessHardening::apply();
    QApplication app(argc, argv);
    if (!hardened)
        qCWarning(lcApp).noquote() << zelvo::fill(
            QCoreApplication::translate("ZelvoApp", "Zelvo: could not keep passwords out of core dumps: %@"),
            hardened.error());
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zelvo"));
    QApplication::setWindowIcon(AboutPanel::applicationIcon());

    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("zelvo"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);

    // A second start shows the running instance's window and ends.
    SingleInstance instance(SingleInstance::defaultServerName(SystemPaths()));
    // What lets the running instance's window come forward past focus-stealing prevention.
    const QByteArray waylandToken = qgetenv("XDG_ACTIVATION_TOKEN");
    instance.setActivationToken(waylandToken.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : waylandToken);
    QString instanceError;
    switch (instance.start(&instanceError)) {
    case SingleInstance::Start::askedRunningOne:
        if (!instanceError.isEmpty())
            qCWarning(lcApp).noquote() << zelvo::fill(
                QCoreApplication::translate("ZelvoApp", "Zelvo: already running, but %@"), instanceError);
        return 0;
    case SingleInstance::Start::failed:
        qCWarning(lcApp).noquote() << zelvo::fill(
            QCoreApplication::translate("ZelvoApp", "Zelvo: starting without the single-instance check: %@"),
            instanceError);
        break;
    case SingleInstance::Start::listening:
        break;
    }

    PasswordPromptDialog prompt;
    ZelvoApp zelvo(AppModel::Services::system(prompt, std::make_unique<FreedesktopFileManager>()));
    AppDelegate &delegate = zelvo.delegate();
    QObject::connect(&instance, &SingleInstance::reopenRequested, &zelvo, &ZelvoApp::reopen);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate, &AppDelegate::requestQuit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    zelvo.start();
    return QApplication::exec();
}
