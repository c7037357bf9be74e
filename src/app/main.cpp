#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "common/Localized.h"
#include "common/Version.h"
#include "platform/QuitSignals.h"
#include "ui/AboutPanel.h"
#include "ui/FreedesktopFileManager.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/ZelvoApp.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "zelvo.app")

namespace {

// The application's name and version, and its texts in the user's language.
void describeApplication(QTranslator &translator)
{
    QCoreApplication::setApplicationName(QStringLiteral("Zelvo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zelvo::version));
    if (translator.load(QLocale(), QStringLiteral("zelvo"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

int main(int argc, char *argv[])
{
    // --help, --version and a wrong command line are answered before the window system is reached,
    // so they work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (CommandLine(arguments).request() != CommandLine::Request::run) {
        QCoreApplication core(argc, argv);
        QTranslator translator;
        describeApplication(translator);
        const CommandLine line(QCoreApplication::arguments());
        std::fputs(line.answer().toLocal8Bit().constData(), line.exitCode() == 0 ? stdout : stderr);
        return line.exitCode();
    }

    QApplication app(argc, argv);
    QTranslator translator;
    describeApplication(translator);
    QApplication::setDesktopFileName(QStringLiteral("zelvo"));
    QApplication::setWindowIcon(AboutPanel::applicationIcon());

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
