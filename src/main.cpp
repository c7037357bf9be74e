#include "app/CommandLine.h"
#include "app/DetachedStart.h"
#include "app/DiagnosticReport.h"
#include "app/RemoteControl.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "common/Printable.h"
#include "common/Version.h"
#include "platform/ProcessHardening.h"
#include "platform/ProcessTable.h"
#include "platform/QuitSignals.h"
#include "platform/SystemPaths.h"
#include "tunnel/LeftoverTunnel.h"
#include "ui/AboutPanel.h"
#include "ui/FreedesktopFileManager.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/Style.h"
#include "ui/ZelvoApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

#include <unistd.h>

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

// Whether a Zelvo runs that the control socket does not lead to (its file removed, or made under
// another runtime folder): a start that finds none on the socket still never becomes a second one.
bool runningElsewhere()
{
    const RemoteControl::StartBus bus;
    return RemoteControl::nameHasOwner(bus.connection());
}

// Where a start that a --connect made answers that command's process; -1 for any other start.
int answerFd = -1;

// Prints what this process ends with, or hands it to the --connect that started it. Once.
int finish(const CommandLine::Finished &finished)
{
    if (answerFd >= 0) {
        DetachedStart::answer(answerFd, CommandLine::toLine(finished));
        answerFd = -1;
        return finished.exitCode;
    }
    // Whatever reached it from elsewhere, no character of it works the terminal.
    std::fputs(zelvo::printableLines(finished.out).toLocal8Bit().constData(), stdout);
    std::fputs(zelvo::printableLines(finished.err).toLocal8Bit().constData(), stderr);
    return finished.exitCode;
}

QtMessageHandler qtHandler = nullptr;
QtMessageHandler defaultHandler = nullptr;

// Messages name paths, errors of the system and D-Bus, and Qt's own words about them.
void printableMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (defaultHandler)
        defaultHandler(type, context, zelvo::printableLines(message));
}

// QGuiApplication ends the process when the display it was given does not answer (one left over
// from a session that ended): say what that means here instead of Qt's words alone.
void displayUnreachable(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qtHandler && type != QtFatalMsg) {
        qtHandler(type, context, message);
        return;
    }
    if (type == QtFatalMsg)
        ::_exit(
            finish(CommandLine::Finished{CommandLine::notConnected, {}, CommandLine::noDisplayText(true)}));
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else, so no dump of this process can ever hold a password.
    const auto hardened = ProcessHardening::apply();
    defaultHandler = qInstallMessageHandler(printableMessages);

    // The command line is decided, and a running instance asked, before there is a display:
    // --status, --disconnect and the like work from a terminal without one.
    CommandLine::Parsed command;
    {
        QCoreApplication client(argc, argv);
        describeApplication();
        const Translations translations;
        command = CommandLine::parse(QCoreApplication::arguments());
        // Never handed on to what this process starts: the caller waits for it to close.
        if (command.answerFd >= 0 && DetachedStart::keepToItself(command.answerFd))
            answerFd = command.answerFd;
        SingleInstance instance(SingleInstance::defaultServerName(SystemPaths()));
        instance.setActivationToken(activationToken());
        instance.setRunningElsewhere(runningElsewhere);
        // With no Zelvo running, what a model of its own finds: no log and no outcomes, but the rest.
        const auto freshReport = [] {
            PasswordPromptDialog prompt;
            const AppModel model(AppModel::Services::system(prompt, nullptr));
            return DiagnosticReport::of(model);
        };
        if (const std::optional<CommandLine::Finished> finished =
                CommandLine::run(command, instance, freshReport))
            return finish(*finished);
        // QGuiApplication would abort with a message of its own.
        if (!CommandLine::hasDisplay(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment()))
            return finish(CommandLine::Finished{CommandLine::notConnected, {}, CommandLine::noDisplayText()});
    }

    // Read on a thread of its own while the display opens: the search for a tunnel left running and
    // the check for a start at login answer from this one pass.
    const auto processes = std::make_shared<ProcProcessTable>(SystemPaths().at(QStringLiteral("/proc")));
    processes->prefetch(LeftoverTunnel::Options().owner);

    qtHandler = qInstallMessageHandler(displayUnreachable);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    describeApplication();
    const Translations translations;
    if (!hardened)
        qCWarning(lcApp).noquote() << QCoreApplication::translate(
                                          "ZelvoApp", "Zelvo: could not keep passwords out of core dumps: %1")
                                          .arg(hardened.error());
    QApplication::setDesktopFileName(QStringLiteral("zelvo"));
    QApplication::setWindowIcon(AboutPanel::windowIcon());
    zelvo::installApplicationStyle();

    const bool connects = RemoteCommands::of(command.command).withNoneRunning == WithNoneRunning::startApart;
    // Asked again: another start may have become the running instance meanwhile.
    SingleInstance instance(SingleInstance::defaultServerName(SystemPaths()));
    instance.setActivationToken(activationToken());
    instance.setCommand(command.command);
    instance.setRunningElsewhere(runningElsewhere);
    QString instanceError;
    switch (instance.start(&instanceError)) {
    case SingleInstance::Start::elsewhere:
        return finish(CommandLine::overBus(command, instance.serverName()));
    case SingleInstance::Start::askedRunningOne:
        if (instanceError.isEmpty())
            return finish(command.command == RemoteCommand::connectAndWait
                              ? CommandLine::awaitConnect(instance)
                              : CommandLine::Finished{});
        // A plain second start ends quietly, as it always has; a connect that was not taken fails.
        return finish(CommandLine::Finished{
            connects ? CommandLine::failed : CommandLine::success,
            {},
            QCoreApplication::translate("ZelvoApp", "Zelvo: already running, but %1").arg(instanceError) +
                u'\n'});
    case SingleInstance::Start::failed:
        qCWarning(lcApp).noquote() << QCoreApplication::translate(
                                          "ZelvoApp", "Zelvo: starting without the single-instance check: %1")
                                          .arg(instanceError);
        break;
    case SingleInstance::Start::listening:
        break;
    }

    PasswordPromptDialog prompt;
    AppModel::Services services =
        AppModel::Services::system(prompt, std::make_unique<FreedesktopFileManager>());
    services.processes = services.launch.processes = processes;
    ZelvoApp zelvo(std::move(services));
    AppDelegate &delegate = zelvo.delegate();
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate, &AppDelegate::requestQuit);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    RemoteControl remote(zelvo.model(), delegate, [&zelvo](const QByteArray &token) { zelvo.reopen(token); });
    // Both ways in, the control socket and the bus, come to the same dispatcher.
    QObject::connect(&instance, &SingleInstance::reopenRequested, &remote,
                     [&remote](const QByteArray &token) { remote.run(RemoteCommand::start, token); });
    QObject::connect(&instance, &SingleInstance::commandRequested, &remote,
                     [&remote](RemoteCommand asked) { remote.run(asked); });
    instance.setStatusSource([&remote] { return remote.currentStatus().toJson(); });
    instance.setReportSource([&zelvo] { return DiagnosticReport::of(zelvo.model()).toUtf8(); });
    instance.setConnectWaiter(
        [&remote](SingleInstance::Answer answer) { remote.connectAndWait(std::move(answer)); });
    QString busError;
    if (!remote.publish(QDBusConnection::sessionBus(), &busError) || !busError.isEmpty())
        qCWarning(lcApp).noquote()
            << QCoreApplication::translate("ZelvoApp", "Zelvo: D-Bus control: %1").arg(busError);

    zelvo.start(connects);
    if (command.command == RemoteCommand::connectAndWait) {
        // Whichever comes first answers.
        auto answered = std::make_shared<bool>(false);
        const auto once = [answered](const CommandLine::Finished &finished) {
            if (!std::exchange(*answered, true))
                finish(finished);
        };
        QTimer::singleShot(CommandLine::waitLimit, &remote, [once] { once(CommandLine::waitTimedOut()); });
        remote.connectAndWait([once](const QByteArray &answer) { once(CommandLine::connectResult(answer)); });
    } else if (connects) {
        remote.Connect();
        finish({});
    }
    return QApplication::exec();
}
