#include "app/CommandLine.h"
#include "app/DiagnosticReport.h"
#include "app/RemoteControl.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "common/Localized.h"
#include "common/Version.h"
#include "platform/ProcessHardening.h"
#include "platform/QuitSignals.h"
#include "ui/AboutPanel.h"
#include "ui/FreedesktopFileManager.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/ZelvoApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "zelvo.app")

namespace {

void describeApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Zelvo"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(zelvo::version));
}

// What lets the running instance's window come forward past focus-stealing prevention.
QByteArray activationToken()
{
    const QByteArray waylandToken = qgetenv("XDG_ACTIVATION_TOKEN");
    return waylandToken.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : waylandToken;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else, so no dump of this process can ever hold a password.
    const auto hardened = ProcessHardening::apply();

    // The command line is decided, and a running instance asked, before there is a display:
    // --status, --disconnect and the like work from a terminal without one.
    CommandLine::Parsed command;
    {
        QCoreApplication client(argc, argv);
        describeApplication();
        const Translations translations;
        command = CommandLine::parse(QCoreApplication::arguments());
        SingleInstance instance(SingleInstance::defaultServerName(SystemPaths()));
        instance.setActivationToken(activationToken());
        // With no Zelvo running, what a model of its own finds: no log and no outcomes, but the rest.
        const auto freshReport = [] {
            PasswordPromptDialog prompt;
            const AppModel model(AppModel::Services::system(prompt, nullptr));
            return DiagnosticReport::of(model);
        };
        if (const std::optional<CommandLine::Finished> finished =
                CommandLine::run(command, instance, freshReport)) {
            std::fputs(finished->out.toLocal8Bit().constData(), stdout);
            std::fputs(finished->err.toLocal8Bit().constData(), stderr);
            return finished->exitCode;
        }
    }

    QApplication app(argc, argv);
    describeApplication();
    const Translations translations;
    if (!hardened)
        qCWarning(lcApp).noquote() << zelvo::fill(
            QCoreApplication::translate("ZelvoApp", "Zelvo: could not keep passwords out of core dumps: %@"),
            hardened.error());
    QApplication::setDesktopFileName(QStringLiteral("zelvo"));
    QApplication::setWindowIcon(AboutPanel::applicationIcon());

    // Asked again: another start may have become the running instance meanwhile.
    SingleInstance instance(SingleInstance::defaultServerName(SystemPaths()));
    instance.setActivationToken(activationToken());
    instance.setCommand(CommandLine::command(command.action));
    QString instanceError;
    switch (instance.start(&instanceError)) {
    case SingleInstance::Start::askedRunningOne:
        if (instanceError.isEmpty())
            return CommandLine::success;
        qCWarning(lcApp).noquote() << zelvo::fill(
            QCoreApplication::translate("ZelvoApp", "Zelvo: already running, but %@"), instanceError);
        // A plain second start ends quietly, as it always has; a command that was not taken fails.
        return command.action == CommandLine::Action::connect ? CommandLine::failed : CommandLine::success;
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

    RemoteControl remote(zelvo.model(), delegate, [&zelvo](const QByteArray &token) { zelvo.reopen(token); });
    QObject::connect(&instance, &SingleInstance::commandRequested, &remote, &RemoteControl::run);
    instance.setStatusSource([&remote] { return remote.currentStatus().toJson(); });
    instance.setReportSource([&zelvo] { return DiagnosticReport::of(zelvo.model()).toUtf8(); });
    QString busError;
    if (!remote.publish(QDBusConnection::sessionBus(), &busError) || !busError.isEmpty())
        qCWarning(lcApp).noquote() << zelvo::fill(
            QCoreApplication::translate("ZelvoApp", "Zelvo: D-Bus control: %@"), busError);

    const bool connects = command.action == CommandLine::Action::connect;
    zelvo.start(connects);
    if (connects)
        remote.Connect();
    return QApplication::exec();
}
