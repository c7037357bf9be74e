// Renders Zelvo's windows with sample content to PNG files, for people to look at, each under the
// desktop's palette and under a dark one (NAME-dark.png).
// Usage: zelvo_screenshots OUTPUT_DIR [SCENE...]; without scenes, all of them.

#include "FakeCertificateCheck.h"
#include "Fakes.h"
#include "MemoryKeyStore.h"
#include "Palettes.h"
#include "SampleCertificates.h"
#include "app/AppModel.h"
#include "app/Translations.h"
#include "components/SetupChecker.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/FileManager.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"
#include "settings/TrustedCertificates.h"
#include "ui/AboutPanel.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/LogTextView.h"
#include "ui/MenuBarLabel.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/SetupView.h"
#include "ui/StatusView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Saves the settings as the editor does and waits for the model's reply.
bool saveAndWait(AppModel &model, const QString &server, const QString &username, const QString &password,
                 const QString &sstpcPath)
{
    // Shared with the callback rather than kept on the stack: if the deadline passes first, a late
    // reply still writes into live memory. An empty optional means no reply yet, which is not the
    // same as a reply of false.
    auto saved = std::make_shared<std::optional<bool>>();
    model.saveConfig(server, username, password, sstpcPath,
                     [saved](const zelvo::Result<void, QString> &result) { *saved = result.ok(); });
    QDeadlineTimer deadline(20000);
    // `!*saved` asks whether a reply has come, not whether it was a success, so a refused save
    // ends the wait at once.
    while (!*saved && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Running out of time counts as a failed save.
    return saved->value_or(false);
}

// Gives shows, layouts, queued calls and short timers a chance to run before the scene goes on.
// Twenty rounds that each sleep 5 ms take at least 100 ms, whether or not any event arrives.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The last step of most scenes. It settles first, so what the scene has just clicked or typed is
// handled before the widget is painted into the picture. False means the file could not be
// written.
bool save(QWidget *widget, const QString &path)
{
    settle();
    return widget->grab().save(path);
}

// Nine lines repeated three times between an opening and a closing line: 1 + 27 + 1 lines of text,
// then a blank one.
QString sampleLog()
{
    QString log = QStringLiteral("Connecting to vpn.example.com…\n");
    const char *lines[] = {
        "Dec 21 07:58:32 sstpc[11927]: Resolved vpn.example.com to 127.0.0.1",
        "Dec 21 07:58:32 sstpc[11927]: Connected to 127.0.0.1",
        "Dec 21 07:58:33 sstpc[11927]: Sending Connect-Request Message",
        "Dec 21 07:58:33 sstpc[11927]: Connection Established",
        "Using interface ppp0",
        "Connect: ppp0 <--> /dev/pts/3",
        "CHAP authentication succeeded",
        "local  IP address 10.0.0.17",
        "remote IP address 10.0.0.1",
    };
    for (int round = 0; round < 3; ++round)
        for (const char *line : lines)
            log += QString::fromUtf8(line) + u'\n';
    log += QStringLiteral("[Disconnected]\n\n");
    return log;
}

// The text is set on a view already on screen. The settling inside save() leaves time for it to
// appear.
bool logView(const QString &path)
{
    LogTextView view;
    view.resize(640, 300);
    view.show();
    view.setText(sampleLog());
    return save(&view, path);
}

// AboutPanel::show() hands nothing back here, so the panel is looked up among the top-level
// windows by its object name. The visibility test passes over a panel closed by an earlier run,
// and closing this one keeps it out of the next palette's search.
bool about(const QString &path)
{
    QWidget window;
    AboutPanel::show(&window);
    settle();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(AboutPanel::objectName) && widget->isVisible()) {
            const bool ok = save(widget, path);
            widget->close();
            return ok;
        }
    }
    return false;
}

// Each state's tray icon at every size, on a light and on a dark panel.
bool trayIcons(const QString &path)
{
    // One row for each state, the whole set drawn once per panel colour: six rows.
    const VPNController::State states[] = {VPNController::State::disconnected,
                                           VPNController::State::connecting, VPNController::State::connected};
    const int gap = 8;
    // A gap before the first icon and one after each. Sizes of 16 and 22, for example, would give
    // 8 + 24 + 30 = 62.
    int rowWidth = gap;
    for (int size : MenuBarLabel::iconSizes)
        rowWidth += size + gap;
    // Room for a 48 pixel icon with a gap above and below: 48 + 16 = 64, so the six rows are 384
    // high.
    const int rowHeight = 48 + 2 * gap;
    const qreal ratio = 2.0;
    // The image has twice the logical size in each direction, 768 pixels for a height of 384. Its
    // memory starts out uninitialised; the row fills below cover all of it.
    QImage image(QSize(rowWidth, 2 * 3 * rowHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    // From here the painter counts in logical units, so the layout below needs no factor of two.
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    int y = 0;
    for (const QColor &panel : {QColor(0xf2, 0xf2, 0xf2), QColor(0x22, 0x22, 0x22)}) {
        for (VPNController::State state : states) {
            painter.fillRect(QRect(0, y, rowWidth, rowHeight), panel);
            int x = gap;
            for (int size : MenuBarLabel::iconSizes) {
                // Icons stand on a common baseline 56 below the row's top. A size of 16 starts at
                // 8 + 48 - 16 = 40 and one of 48 starts at 8. A size above 56 would reach into the
                // row above.
                painter.drawPixmap(QPoint(x, y + gap + 48 - size),
                                   MenuBarLabel::pixmap(MenuBarLabel::text(state), size, ratio));
                x += size + gap;
            }
            y += rowHeight;
        }
    }
    // The painter has to let go of the image before it is written out.
    painter.end();
    return image.save(path);
}

// Ignores the request and never calls the failure callback, so no scene can open a real file
// manager.
class NoFileManager final : public FileManager
{
public:
    void revealFile(const QString &, Failed) override {}
};

// A model on sample data: a machine in a temporary folder with the named fake programs, the
// user's folders beside it, an in-memory key store.
class SampleModel
{
public:
    // Each key is an absolute path on the sample machine and each value the body of a shell
    // script. "/usr/sbin/pppd" becomes root/usr/sbin/pppd inside the temporary folder. An empty
    // map makes a machine without any of the programs.
    explicit SampleModel(const QMap<QString, QString> &programs)
    {
        // These variables belong to the whole process. They are set before the model is built, so
        // that it starts out on the temporary folders and not on the settings of whoever runs the
        // tool; the next scene's model sets them anew.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(u"cache"_s)));
        for (auto it = programs.begin(); it != programs.end(); ++it) {
            // The key brings its own leading slash, so plain concatenation gives a valid path.
            const QString path = dir.filePath(u"root"_s) + it.key();
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("#!/bin/sh\n" + it.value().toUtf8() + '\n');
            file.close();
            // A new file is not executable by default, and a program has to be to pass for an
            // installed one.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        AppModel::Services services;
        services.paths = SystemPaths(dir.filePath(u"root"_s));
        auto memory = std::make_unique<MemoryKeyStore>();
        // The plain pointer is taken before the move, since `memory` is empty afterwards. The same
        // is done for the package installer below. Both let a scene adjust the fake once the
        // services own it.
        keys = memory.get();
        services.keys = std::move(memory);
        services.ownerAuth = std::make_unique<test::ScriptedOwnerAuth>();
        services.autostart =
            std::make_unique<XdgAutostartService>(XdgAutostartService::Options{services.paths, {}});
        services.biometrics = std::make_unique<NoBiometrics>();
        services.terminal = std::make_unique<test::FakeTerminal>(QStringLiteral("no terminal"));
        auto fakePackages = std::make_unique<test::FakePackageInstaller>();
        packages = fakePackages.get();
        // Keeps an installation open, so that componentsInstalling() can report its events by hand
        // through `pending`.
        packages->hold = true;
        services.packages = std::move(fakePackages);
        services.fileManager = std::make_unique<NoFileManager>();
        services.vpn.privateDir = dir.filePath(u"private"_s);
        model = std::make_unique<AppModel>(std::move(services));
    }

    // Declared first and so destroyed last: the folder outlives the model that works in it.
    QTemporaryDir dir;
    // This pointer and the next own nothing. They are valid only as long as the model, which
    // received the services they point to.
    MemoryKeyStore *keys = nullptr;
    test::FakePackageInstaller *packages = nullptr;
    std::unique_ptr<AppModel> model;
};

// The status window the sheets open over.
std::unique_ptr<QWidget> statusWindow()
{
    // A plain empty window, not a StatusView; it only gives the sheets something to belong to.
    // Scenes with a SampleModel create it after the sample, so it is destroyed first and takes its
    // sheet away while the model still exists.
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Zelvo"));
    window->resize(640, 480);
    window->show();
    return window;
}

// open() returns at once where exec() would block until the dialog closed, so the scene can go on
// to type, click and take the picture. The settling makes sure the sheet is up before any key is
// sent to it.
void present(QDialog *sheet)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    settle();
}

bool configEditor(const QString &path)
{
    SampleModel sample({});
    (void)saveAndWait(*sample.model, QStringLiteral("vpn.example.com"), QStringLiteral("alice"),
                      QStringLiteral("correct horse"), sample.model->config().sstpcPath);
    // With the certificate trusted for that server, under the field.
    (void)sample.model->trustedCertificates().pin(ServerAddress::parse(QStringLiteral("vpn.example.com")),
                                                  test::certificates::load(test::certificates::renewedPem));
    // The settings and the pin are stored before the editor is created, so it opens with them
    // already in place.
    auto window = statusWindow();
    auto *sheet = new ConfigEditorView(*sample.model, window.get());
    present(sheet);
    return save(sheet, path);
}

// A failed save, with the password shown.
bool configEditorError(const QString &path)
{
    SampleModel sample({});
    // The same status serves as the result of a lookup and as the key of the message, so that the
    // failure has a text to show.
    sample.keys->findStatus = -25293;
    sample.keys->messages.insert(-25293, QStringLiteral("The collection is locked."));
    auto window = statusWindow();
    auto *sheet = new ConfigEditorView(*sample.model, window.get());
    present(sheet);
    // Real key events go through the field's own input handling, as a user's typing does; the form
    // then reacts as it would to a person.
    QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("server")),
                     QStringLiteral("vpn.example.com"));
    QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("username")), QStringLiteral("alice"));
    QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("password")),
                     QStringLiteral("correct horse"));
    sheet->findChild<QAbstractButton *>(QStringLiteral("showPassword"))->click();
    // Nothing waits for the outcome here. The settling in save() is the time in which the error
    // has to turn up.
    sheet->findChild<QPushButton *>(QStringLiteral("save"))->click();
    return save(sheet, path);
}

// The callback that would receive the password does nothing, and the scene never confirms the
// sheet: it shows a filled field waiting for the user.
bool adminPassword(const QString &path)
{
    auto window = statusWindow();
    auto *sheet = new AdminPasswordSheet([](const QString &) {}, window.get());
    present(sheet);
    QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("password")), QStringLiteral("hunter2"));
    return save(sheet, path);
}

// A self-signed server seen for the first time, and after its certificate was renewed.
CertificateReview sampleReview(bool changed)
{
    namespace certs = test::certificates;
    CertificateReview review;
    review.server = {QStringLiteral("vpn.example.com"), 443};
    review.chain = {certs::load(certs::renewedPem)};
    // The check's own words, in the language shown.
    review.problems = {QCoreApplication::translate(
        "ServerCertificateCheck", "It is self-signed: no authority this system trusts vouches for it.")};
    // An earlier certificate is what makes the review one of a changed certificate. Without it,
    // `previous` stays unset and the server counts as new.
    if (changed)
        review.previous = certs::load(certs::oldPem);
    return review;
}

// The callback reports success but is not reached, as no button is pressed. The review is set
// before the sheet is shown, so the sheet opens with its content.
bool certificateSheet(const QString &path, bool changed)
{
    auto window = statusWindow();
    auto *sheet = new CertificateTrustSheet(
        [](CertificateTrustSheet::Trust) -> zelvo::Result<void, QString> { return {}; }, window.get());
    sheet->setReview(sampleReview(changed));
    present(sheet);
    return save(sheet, path);
}

// The sample machine has no programs at all, so neither pppd nor sstpc is found under its root.
bool components(const QString &path)
{
    SampleModel sample({});
    auto window = statusWindow();
    auto *sheet = new SetupView(*sample.model, window.get());
    present(sheet);
    return save(sheet, path);
}

// Looks for the row first and for "action" only inside it, because that name does not say which
// component a button belongs to. Null when the row or its button is missing.
QPushButton *installButton(SetupView *sheet, SetupChecker::Kind kind)
{
    auto *row = sheet->findChild<QWidget *>(QStringLiteral("row:") + SetupChecker::rawValue(kind));
    return row ? row->findChild<QPushButton *>(QStringLiteral("action")) : nullptr;
}

// Null when there is no box or it is hidden. The box was found below the sheet and stays the
// sheet's property; callers must not delete it.
QMessageBox *openConfirmation(SetupView *sheet)
{
    auto *box = sheet->findChild<QMessageBox *>(QStringLiteral("confirmation"));
    return box && box->isVisible() ? box : nullptr;
}

// pppd present, sstpc about to be installed.
QMap<QString, QString> debianMachine()
{
    // The body only has to make a runnable script; its exit status says success.
    return {{QStringLiteral("/usr/sbin/pppd"), QStringLiteral("exit 0")}};
}

// The components window over the status window, asking whether to install sstpc.
QMessageBox *askToInstallSstpc(SampleModel &sample, QWidget *window, SetupView *&sheet)
{
    // Assigned before anything can fail, so the caller has a usable sheet even when null is
    // returned. Null means that there was no install button or that the click brought up no
    // confirmation.
    sheet = new SetupView(*sample.model, window);
    present(sheet);
    QPushButton *install = installButton(sheet, SetupChecker::Kind::sstpc);
    if (!install)
        return nullptr;
    install->click();
    settle();
    return openConfirmation(sheet);
}

// Takes the picture of the box alone, without the sheet behind it.
bool componentsConfirm(const QString &path)
{
    SampleModel sample(debianMachine());
    auto window = statusWindow();
    SetupView *sheet = nullptr;
    QMessageBox *box = askToInstallSstpc(sample, window.get(), sheet);
    return box && save(box, path);
}

// The package service at work: what it reported so far, the row spinning.
bool componentsInstalling(const QString &path)
{
    SampleModel sample(debianMachine());
    auto window = statusWindow();
    SetupView *sheet = nullptr;
    QMessageBox *box = askToInstallSstpc(sample, window.get(), sheet);
    if (!box)
        return false;
    // Agreeing starts the installation. There is no settling before the next check, so the request
    // must reach the fake within the click itself.
    box->findChild<QPushButton *>(QStringLiteral("allow"))->click();
    const PackageInstaller::Events &events = sample.packages->pending;
    // Without a message callback no installation has begun, and there is nothing to report to.
    if (!events.message)
        return false;
    // Plays the package service's part: a line of text, then 40 percent. The second is what shows
    // up as the "40% done" awaited below.
    events.message(QStringLiteral("sstp-client 1.0.19-1"));
    events.progress(40);
    // The pane shows new text from its own timer.
    auto *output = sheet->findChild<LogTextView *>(QStringLiteral("output"));
    // Each round settles for at least 100 ms, for up to five seconds. If the text does not come by
    // then, the picture is taken as the sheet stands.
    QDeadlineTimer deadline(5000);
    while (output && !output->toPlainText().contains(u"40% done") && !deadline.hasExpired())
        settle();
    return save(sheet, path);
}

// No package service: the command to copy or open in a terminal.
bool componentsCommand(const QString &path)
{
    SampleModel sample(debianMachine());
    // Set before the sheet exists and before anything is clicked, so the whole exchange runs on a
    // machine without the service.
    sample.packages->isAvailable = false;
    auto window = statusWindow();
    SetupView *sheet = nullptr;
    QMessageBox *box = askToInstallSstpc(sample, window.get(), sheet);
    if (!box)
        return false;
    box->findChild<QPushButton *>(QStringLiteral("allow"))->click();
    settle();
    return save(sheet, path);
}

// With `wrongOnce`, after a wrong password: the note under the field, the field empty again.
bool ownerPromptScene(const QString &path, bool wrongOnce)
{
    // The dialog is opened through its ask() interface, as the application would, and then found
    // by name among the top-level windows. False when no visible prompt turns up.
    auto window = statusWindow();
    PasswordPromptDialog prompt(window.get());
    prompt.ask(QCoreApplication::translate("AppModel", "open the VPN connection config"),
               QStringLiteral("alice"),
               [](const std::optional<QString> &, const PasswordPrompt::Decide &decide) {
                   // The scene's answer to any password is to try again, which keeps the prompt
                   // open for the picture. `decide` can be empty, and calling an empty
                   // std::function would throw.
                   if (decide)
                       decide(PasswordPrompt::Verdict::tryAgain);
               });
    settle();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"passwordPrompt" && widget->isVisible()) {
            auto *field = widget->findChild<QLineEdit *>(QStringLiteral("password"));
            QTest::keyClicks(field, QStringLiteral("pw"));
            if (wrongOnce) {
                // Return submits the "pw" just typed, the callback above rejects it, and settling
                // lets the prompt show the result. Without this step the picture has the typed
                // characters still in the field.
                QTest::keyClick(field, Qt::Key_Return);
                settle();
            }
            return save(widget, path);
        }
    }
    return false;
}

bool ownerPrompt(const QString &path)
{
    return ownerPromptScene(path, false);
}

bool ownerPromptRetry(const QString &path)
{
    return ownerPromptScene(path, true);
}

// The status window with a model of its own: settings sealed in memory, and a fake sudo that runs
// a fake tunnel client printing what the real one prints.
class StatusScene
{
public:
    struct Options
    {
        // Whether the machine's kernel has PPP; without it nothing starts.
        bool kernelPpp = true;
        // The stage watchdog's clock.
        AttemptTracker::Clock clock = &std::chrono::steady_clock::now;
    };

    // Delegates instead of giving the other constructor a default argument: the member
    // initialisers of Options cannot be used in one until the enclosing class is complete, while a
    // constructor's own initialisers can use them.
    explicit StatusScene(const QString &clientBody) : StatusScene(clientBody, Options()) {}
    StatusScene(const QString &clientBody, Options options)
    {
        // Must precede the model, as in SampleModel, so that the settings saved below land in the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(u"config"_s).toUtf8());
        // As sudo without a password: its options first, then the command.
        writeScript(u"sudo"_s, u"[ \"$1\" = -n ] && shift\n[ \"$1\" = -- ] && shift\nexec \"$@\""_s);
        // The fake sudo turns "-n -- sstpc ARGS" into "sstpc ARGS" and runs it with exec. The
        // client thus takes over the process that was started, with no shell left in between, and
        // its exit status and signals are passed on unaltered.
        writeScript(u"sstpc"_s, clientBody);
        // The bare presence of this directory stands for PPP support; nothing is put inside it.
        if (options.kernelPpp)
            QDir().mkpath(m_dir.filePath(u"root/sys/module/ppp_generic"_s));
        // What ppp0 has carried, for the connected card's traffic rows.
        QDir().mkpath(m_dir.filePath(u"root/sys/class/net/ppp0/statistics"_s));
        for (const auto &[file, count] :
             {std::pair{"rx_bytes", "12345678"}, std::pair{"tx_bytes", "1100000"}}) {
            QFile counter(m_dir.filePath(u"root/sys/class/net/ppp0/statistics/"_s) + QLatin1String(file));
            if (counter.open(QIODevice::WriteOnly))
                counter.write(count);
        }
        AppModel::Services services;
        services.paths = SystemPaths(m_dir.filePath(u"root"_s));
        services.keys = std::make_unique<MemoryKeyStore>();
        services.ownerAuth = std::make_unique<test::ScriptedOwnerAuth>();
        services.autostart = std::make_unique<XdgAutostartService>(
            XdgAutostartService::Options{services.paths, u"/bin/true"_s});
        services.biometrics = std::make_unique<NoBiometrics>();
        services.terminal = std::make_unique<test::FakeTerminal>(QStringLiteral("no terminal"));
        // Both programs of a connection are scripts in the temporary folder: sudo here, the client
        // through the path saved below. No scene asks for real privileges or opens a tunnel.
        services.vpn.sudoPath = m_dir.filePath(u"sudo"_s);
        services.vpn.privateDir = m_dir.filePath(u"private"_s);
        // The sample server is not on the network: its certificate counts as trusted by the system.
        services.vpn.certificateCheck = test::fakeCertificateCheck();
        services.vpn.system = services.paths;
        services.vpn.clock = std::move(options.clock);
        m_model = std::make_unique<AppModel>(std::move(services));
        // Done before the view exists, so the setup pane does not take the place of the status
        // being pictured.
        m_model->setup().setShowSetup(false);
        (void)saveAndWait(*m_model, u"vpn.example.com"_s, u"alice"_s, u"secret"_s,
                          m_dir.filePath(u"sstpc"_s));
        // Comes after the save, so the view starts out on a configured model. It keeps working
        // with that model, which therefore has to live longer.
        m_view = std::make_unique<StatusView>(*m_model);
        m_view->setWindowTitle(QStringLiteral("Zelvo"));
        m_view->show();
        settle();
    }

    // Many clients sleep for 30 seconds, so a running one is told to stop and given up to ten
    // seconds to go, with events still handled in the meantime. Only then does the view go, then
    // the model it refers to, and last the folder with the scripts.
    ~StatusScene()
    {
        if (m_model->vpn().hasProcess()) {
            m_model->vpn().disconnect();
            waitFor([this] { return !m_model->vpn().hasProcess(); });
        }
        m_view.reset();
        m_model.reset();
    }

    AppModel &model() { return *m_model; }
    StatusView &view() { return *m_view; }

    // Handles events until the condition holds or the limit passes. The condition is tested first,
    // so one that is already true returns at once. With a condition that is never true it serves
    // as a delay during which the window stays alive, and the false result is then expected.
    static bool waitFor(const std::function<bool()> &condition, int limitMs = 10000)
    {
        QDeadlineTimer deadline(limitMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // processEvents() returns as soon as nothing is pending; the short sleep keeps the
            // loop from taking a whole processor.
            QThread::msleep(2);
        }
        return true;
    }

    // The state is sampled between rounds of events, so it has to last to be noticed. That is why
    // the clients used with this end in a sleep or a loop. False after ten seconds without
    // reaching it.
    bool connectAndWaitFor(VPNController::State state)
    {
        m_model->connect(QString());
        return waitFor([&] { return m_model->vpn().state() == state; });
    }

private:
    // Puts the script directly in the temporary folder, beside the machine's root, and supplies
    // the interpreter line; the body is shell code without one. The file is closed before it is
    // made executable, so its content is complete by the time it can run.
    void writeScript(const QString &name, const QString &body)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write("#!/bin/sh\n" + body.toUtf8() + '\n');
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The order of these three matters: members are destroyed from the last to the first, so the
    // folder goes after everything that uses it.
    QTemporaryDir m_dir;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<StatusView> m_view;
};

// Shell code, not output: the date is filled in when the script runs, so the log carries the
// current time. It ends with a line break, so further commands can be appended directly.
const char *clientPrelude =
    R"sh(echo "$(date '+%b %d %T') sstpc[11927]: Resolved vpn.example.com to 127.0.0.1"
echo "$(date '+%b %d %T') sstpc[11927]: Connected to 127.0.0.1"
)sh";

// The client's lines, each with its tag and time as the real one prints them.
QString clientLines(std::initializer_list<const char *> lines)
{
    // Only %1 is replaced by arg(). The %b, %d and %T of the date format carry no number and reach
    // the shell as they are. The text ends up inside double quotes, so it must not contain a
    // quote, a dollar sign or a backquote.
    QString body;
    for (const char *line : lines)
        body +=
            QStringLiteral("echo \"$(date '+%b %d %T') sstpc[11927]: %1\"\n").arg(QString::fromUtf8(line));
    return body;
}

// An attempt that ends by itself, as the scene's client has it end.
bool endedAttempt(const QString &path, const QString &clientBody, StatusScene::Options options = {})
{
    // Waits for both signs of an end. Having no process is also true before the start, so that
    // alone could pass too early; the outcome shows that the attempt is over. This also covers an
    // attempt refused before any client runs.
    StatusScene scene(clientBody, std::move(options));
    VPNController &vpn = scene.model().vpn();
    scene.model().connect(QString());
    if (!StatusScene::waitFor([&] { return !vpn.hasProcess() && vpn.outcome().has_value(); }))
        return false;
    return save(&scene.view(), path);
}

// A closed port, as the real client meets one.
bool statusDisconnected(const QString &path)
{
    // Stops after the connection to the server, before any Connect-Request. The same function also
    // serves as the "no answer" entry among the outcomes.
    return endedAttempt(
        path,
        QString::fromLatin1(clientPrelude) +
            clientLines({"Unrecoverable socket error, 5", "Could not perform HTTP handshake with server"}) +
            u"echo '**Error: Could not perform HTTP handshake with server, (-1)'\nexit 255"_s);
}

// Shared by several clients, so that they all report a step in the same words. The stalled scene
// relies on this line to bring the attempt to the SSTP handshake stage.
const char *connectRequest = "Sending Connect-Request Message";
const char *pppStart = "Started PPP Link Negotiation";

// Each way an attempt can fail or a tunnel can end without the user, with the lines that tell it.
const std::map<QString, std::function<bool(const QString &)>> &outcomeScenes()
{
    // Endings are built from two beginnings: `prelude` stops once the server is connected,
    // `established` goes on until the addresses are assigned. The first gives attempts that
    // failed, the second tunnels that were up and then ended.
    const QString prelude = QString::fromLatin1(clientPrelude);
    const QString established = prelude + clientLines({connectRequest, pppStart, "Connection Established"}) +
                                u"echo 'local  IP address 10.0.0.17'\necho 'remote IP address 10.0.0.1'\n"_s;
    // Makes a scene out of a client's script. The text is moved into the returned function, which
    // therefore does not depend on the local strings here.
    const auto ending = [](QString body) {
        return [body = std::move(body)](const QString &path) { return endedAttempt(path, body); };
    };
    static const std::map<QString, std::function<bool(const QString &)>> scenes{
        {QStringLiteral("status-failed-name-not-found"),
         ending(clientLines({"Could not lookup host: vpn.example.com"}) +
                u"echo '**Error: Could not lookup host: vpn.example.com, (-1)'\nexit 255"_s)},
        {QStringLiteral("status-failed-no-answer"), statusDisconnected},
        {QStringLiteral("status-failed-not-sstp"),
         ending(prelude + clientLines({connectRequest, "HTTP handshake with server failed"}) +
                u"exit 255"_s)},
        {QStringLiteral("status-failed-certificate"),
         ending(prelude + clientLines({"Verification of server certificate failed"}) +
                u"echo '**Error: Could not complete the SSL handshake, (-2)'\nexit 254"_s)},
        {QStringLiteral("status-failed-tls"),
         ending(prelude + clientLines({"Unrecoverable SSL error, 1"}) + u"exit 255"_s)},
        // The check before the start, on a kernel without PPP.
        {QStringLiteral("status-failed-no-kernel-ppp"),
         [](const QString &path) {
             StatusScene::Options options;
             // The attempt is turned down before the client would start, so the script given below
             // has no influence on the result.
             options.kernelPpp = false;
             return endedAttempt(path, QStringLiteral("exit 0"), options);
         }},
        {QStringLiteral("status-failed-authentication"),
         ending(prelude + clientLines({connectRequest, pppStart}) +
                u"echo 'MS-CHAP authentication failed: E=691 Authentication failure'\n"_s +
                clientLines({"PPPd terminated"}) + u"exit 0"_s)},
        {QStringLiteral("status-failed-ppp-ended"),
         ending(prelude + clientLines({connectRequest, pppStart}) +
                u"echo 'LCP: timeout sending Config-Requests'\n"_s +
                clientLines({"PPPd terminated", "SSTP session was established for 0 seconds"}) +
                u"exit 0"_s)},
        {QStringLiteral("status-failed-server-aborted"),
         ending(prelude + clientLines({connectRequest, "Connection was aborted, Reason was not known"}) +
                u"exit 255"_s)},
        {QStringLiteral("status-failed-client"), ending(prelude + u"exit 1"_s)},
        {QStringLiteral("status-ended-by-server"),
         ending(established +
                clientLines({"Unrecoverable SSL error", "Connection was aborted, Unknown Status Attribute"}) +
                u"exit 255"_s)},
        {QStringLiteral("status-ended-link-lost"),
         ending(established +
                u"echo 'No response to 3 echo-requests'\necho 'Serial link appears to be disconnected.'\n"_s +
                clientLines({"SSTP session was established for 42 seconds"}) + u"exit 0"_s)},
        {QStringLiteral("status-ended"),
         ending(established + clientLines({"SSTP session was established for 42 seconds"}) + u"exit 0"_s)},
    };
    // The map is static, so the reference stays valid and every call returns the same one.
    return scenes;
}

bool statusUnconfigured(const QString &path)
{
    // The constructor has already saved the sample settings and opened the window. Saving empty
    // ones afterwards brings the open view back to its unconfigured state.
    StatusScene scene(u"exit 0"_s);
    (void)saveAndWait(scene.model(), QString(), QString(), QString(), QString());
    return save(&scene.view(), path);
}

bool statusConnecting(const QString &path)
{
    // The sleep keeps the attempt unfinished while the picture is taken. Thanks to exec it is the
    // client process itself, so ending that process leaves no stray sleep behind.
    StatusScene scene(QString::fromLatin1(clientPrelude) + u"exec sleep 30"_s);
    return scene.connectAndWaitFor(VPNController::State::connecting) && save(&scene.view(), path);
}

// A server that answers TLS but not SSTP: the stage has waited long enough to be said so.
bool statusConnectingStalled(const QString &path)
{
    // Shared, because the clock is copied into the options and on into the model, while this
    // function still has to change the offset they read.
    auto ahead = std::make_shared<std::chrono::seconds>(0);
    StatusScene::Options options;
    options.clock = [ahead] { return std::chrono::steady_clock::now() + *ahead; };
    StatusScene scene(QString::fromLatin1(clientPrelude) + clientLines({connectRequest}) + u"exec sleep 30"_s,
                      options);
    VPNController &vpn = scene.model().vpn();
    // The offset stays at zero until the handshake stage has begun. Moving the clock earlier would
    // shift the stage's start as well, and the time waited would still count from nothing.
    if (!scene.connectAndWaitFor(VPNController::State::connecting) ||
        !StatusScene::waitFor([&] { return vpn.stage() == ConnectionStage::sstpHandshake; }))
        return false;
    *ahead = std::chrono::seconds(23);
    // The card's own once-a-second refresh picks the count up.
    if (!StatusScene::waitFor([&] { return vpn.stageWaited() >= AttemptTracker::stallAfter; }))
        return false;
    // A pure delay, a little longer than the one-second refresh, so that at least one refresh
    // falls into it.
    StatusScene::waitFor([] { return false; }, 1200);
    return save(&scene.view(), path);
}

// The call is set up, with pppd's address still to come.
bool statusConnectingAddress(const QString &path)
{
    // Leaves out the "local  IP address" line, which is what takes the other clients to the
    // connected state. The attempt stays in the address stage for as long as the script sleeps.
    StatusScene scene(QString::fromLatin1(clientPrelude) +
                      clientLines({connectRequest, pppStart, "Connection Established"}) + u"exec sleep 30"_s);
    VPNController &vpn = scene.model().vpn();
    return scene.connectAndWaitFor(VPNController::State::connecting) &&
           StatusScene::waitFor([&] { return vpn.stage() == ConnectionStage::addresses; }) &&
           save(&scene.view(), path);
}

// Continues the prelude up to an open tunnel. The exec has to come last, since the shell is gone
// after it and would run nothing that follows.
const char *connectedClient = R"sh(echo "$(date '+%b %d %T') sstpc[11927]: Sending Connect-Request Message"
echo "$(date '+%b %d %T') sstpc[11927]: Connection Established"
echo 'Using interface ppp0'
echo 'Connect: ppp0 <--> /dev/pts/3'
echo 'CHAP authentication succeeded'
echo 'local  IP address 10.0.0.17'
echo 'remote IP address 10.0.0.1'
exec sleep 30)sh";

bool statusConnected(const QString &path)
{
    StatusScene scene(QString::fromLatin1(clientPrelude) + QString::fromLatin1(connectedClient));
    if (!scene.connectAndWaitFor(VPNController::State::connected))
        return false;
    // Long enough for the duration to have counted a few seconds.
    StatusScene::waitFor([] { return false; }, 3200);
    return save(&scene.view(), path);
}

// Stopping: the Disconnect button waits, disabled, for the tunnel to end.
bool statusDisconnecting(const QString &path)
{
    // On TERM the script lingers for three seconds, far longer than save() needs to settle, so the
    // picture catches the tunnel still ending. A shell runs a trap only after its current command
    // returns, hence the loop of 0.05 second sleeps; a single long sleep would hold the trap back,
    // and exec would discard it.
    StatusScene scene(QStringLiteral("trap 'sleep 3; exit 0' TERM\n") + QString::fromLatin1(clientPrelude) +
                      u"echo 'local  IP address 10.0.0.17'\nwhile :; do sleep 0.05; done"_s);
    if (!scene.connectAndWaitFor(VPNController::State::connected))
        return false;
    scene.model().vpn().disconnect();
    // Checked with no events handled in between, so the state must change within disconnect()
    // itself.
    return scene.model().vpn().state() == VPNController::State::disconnecting && save(&scene.view(), path);
}

bool statusLog(const QString &path)
{
    StatusScene scene(QString::fromLatin1(clientPrelude) + QString::fromLatin1(connectedClient));
    if (!scene.connectAndWaitFor(VPNController::State::connected))
        return false;
    scene.view().toggleLog();
    // Gives the window up to three seconds to widen for the log. The result is not used: the
    // picture is taken at whatever width has been reached.
    StatusScene::waitFor([&] { return scene.view().width() >= 720; }, 3000);
    return save(&scene.view(), path);
}

// A failure with one of the longest messages (no PPP in the kernel: headline, hint and command),
// with the log shown.
bool statusFailedLog(const QString &path)
{
    StatusScene::Options options;
    // The attempt ends in the check before the start, so the outcome arrives without a client
    // process ever running.
    options.kernelPpp = false;
    StatusScene scene(QStringLiteral("exit 0"), options);
    VPNController &vpn = scene.model().vpn();
    scene.model().connect(QString());
    if (!StatusScene::waitFor([&] { return !vpn.hasProcess() && vpn.outcome().has_value(); }))
        return false;
    scene.view().toggleLog();
    // The log is taken to be open once the window reaches more than 100 pixels below the buttons.
    // As in statusLog(), the picture follows even if that does not happen in time.
    StatusScene::waitFor([&] { return scene.view().height() > scene.view().sizing().buttonsBottom() + 100; },
                         3000);
    return save(&scene.view(), path);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setWindowIcon(AboutPanel::applicationIcon());
    // In the language of the locale it is started with, as Zelvo itself is.
    const Translations translations;

    // Taken from the application and not from argv: Qt removes the options it handles itself, such
    // as -platform, so the output folder stays at index 1.
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zelvo_screenshots OUTPUT_DIR [SCENE...]\n");
        // Wrong usage has its own exit status, apart from the 1 for scenes that failed.
        return 2;
    }
    const QDir out(args[1]);
    QDir().mkpath(out.path());

    // Maps the name used on the command line and in the file name to the function that draws it.
    // The map is sorted, so a run without scene names goes through them alphabetically.
    std::map<QString, std::function<bool(const QString &)>> scenes{
        {QStringLiteral("log-view"), logView},
        {QStringLiteral("about"), about},
        {QStringLiteral("tray-icons"), trayIcons},
        {QStringLiteral("config-editor"), configEditor},
        {QStringLiteral("config-editor-error"), configEditorError},
        {QStringLiteral("admin-password"), adminPassword},
        {QStringLiteral("certificate-trust"),
         [](const QString &path) { return certificateSheet(path, false); }},
        {QStringLiteral("certificate-changed"),
         [](const QString &path) { return certificateSheet(path, true); }},
        {QStringLiteral("components"), components},
        {QStringLiteral("components-confirm"), componentsConfirm},
        {QStringLiteral("components-installing"), componentsInstalling},
        {QStringLiteral("components-command"), componentsCommand},
        {QStringLiteral("owner-prompt"), ownerPrompt},
        {QStringLiteral("owner-prompt-retry"), ownerPromptRetry},
        {QStringLiteral("status-unconfigured"), statusUnconfigured},
        {QStringLiteral("status-disconnected"), statusDisconnected},
        {QStringLiteral("status-connecting"), statusConnecting},
        {QStringLiteral("status-connecting-stalled"), statusConnectingStalled},
        {QStringLiteral("status-connecting-address"), statusConnectingAddress},
        {QStringLiteral("status-connected"), statusConnected},
        {QStringLiteral("status-disconnecting"), statusDisconnecting},
        {QStringLiteral("status-log"), statusLog},
        {QStringLiteral("status-failed-log"), statusFailedLog},
    };
    // Both calls return the same static map, so the two iterators form one valid range. insert()
    // leaves a name that is already present untouched.
    scenes.insert(outcomeScenes().begin(), outcomeScenes().end());
    // What follows the program name and the output folder. If that is nothing, the list is filled
    // with all names, including the outcomes just added.
    QStringList wanted = args.mid(2);
    if (wanted.isEmpty())
        for (const auto &[name, render] : scenes)
            wanted.append(name);

    // Counted across both palettes, so an unknown name adds two. One failure does not stop the
    // remaining scenes.
    int failures = 0;
    // Read before the loop, because the first setPalette() replaces the application's palette.
    const QPalette desktop = QApplication::palette();
    for (const auto &[suffix, palette] :
         {std::pair{QString(), desktop}, std::pair{QStringLiteral("-dark"), test::darkPalette()}}) {
        // Set before the scenes run. Each scene builds its widgets anew, so they start out with
        // this palette.
        QApplication::setPalette(palette);
        for (const QString &name : wanted) {
            const auto scene = scenes.find(name);
            // For "about" this gives about.png in the first round and about-dark.png in the
            // second.
            const QString path = out.filePath(name + suffix + QStringLiteral(".png"));
            if (scene == scenes.end()) {
                std::fprintf(stderr, "unknown scene: %s\n", qPrintable(name));
                ++failures;
            } else if (!scene->second(path)) {
                std::fprintf(stderr, "could not render %s\n", qPrintable(path));
                ++failures;
            } else {
                // Finished pictures are listed on standard output and errors go to standard error,
                // so the list can be processed by itself.
                std::printf("%s\n", qPrintable(path));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
