/*
 * Runs the whole application against the fixture's fakes and checks that menus, window, tray item,
 * notifications, start and quit agree with the state of the VPN controller. A test first changes
 * the fakes or options it needs, then calls make(), which builds app from them; configure() saves
 * usable settings and reach() brings the controller to a given state. Notifications, activation
 * tokens, terminations and delayed jobs are not carried out but gathered in the fixture's notices,
 * tokens, terminations and scheduled, which the tests count. What arrives through the event loop
 * is awaited with waitUntil(), and what must not happen is given time with spin().
 */
#include "FrameFixture.h"
#include "ReconnectFakes.h"
#include "SampleCertificates.h"

#include "app/AppDelegate.h"
#include "app/LoginItem.h"
#include "app/Reconnector.h"
#include "app/RemoteControl.h"
#include "components/SetupChecker.h"
#include "platform/FileManager.h"
#include "platform/PasswordPrompt.h"
#include "settings/Preferences.h"
#include "ui/AboutPanel.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/ConnectionCommands.h"
#include "ui/MenuBarContent.h"
#include "ui/MenuBarLabel.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"
#include "ui/TrayHost.h"
#include "ui/WindowActivation.h"

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

using State = VPNController::State;
using Item = MenuBarContent::Item;
using Command = ConnectionCommands::Item;
using namespace std::chrono_literals;

namespace {

// The accessors dereference app, so make() has to come first. They fetch the object anew at each
// call and so stay right when a test resets app and makes a second one, while a reference kept
// from before would not.
class ZelvoAppTest : public test::FrameFixture
{
protected:
    MenuBarContent &menu() const { return app->menuBarContent(); }
    StatusWindow &window() const { return app->statusWindow(); }
    ConnectionCommands &commands() const { return *window().connectionCommands(); }

    // Every shown window of the application, dialogs included.
    static QWidgetList shownWindows()
    {
        QWidgetList shown;
        // Menus, tooltips and other popups are top-level widgets too, so the window type sorts
        // them out. A minimised window counts as shown, because Qt still calls it visible.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() &&
                (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog))
                shown.append(widget);
        return shown;
    }

    // Separators become "-" and hidden actions are left out, so one list comparison covers order,
    // grouping and visibility together.
    QStringList visibleTexts() const
    {
        QStringList texts;
        for (QAction *action : menu().actions())
            if (action->isVisible())
                texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
};

// One row for each look of the menus. The field ended tells apart the two rows that share
// State::disconnected: a controller that has not run yet, and one whose run is over.
struct StateCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores, and no two rows may share one.
    const char *name;
    State state;
    bool ended;
    const char *status;
    const char *connectText;
    bool connectEnabled;
    bool editEnabled;
    QString label;
};

class MenuStatesTest : public ZelvoAppTest, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(MenuStatesTest, TextsAndEnabledStatesFollowTheController)
{
    const StateCase &c = GetParam();
    make();
    reach(c.state, c.ended);

    EXPECT_EQ(menu().action(Item::status)->text(), QString::fromUtf8(c.status));
    // The tray menu, the Connection menu and the status window's buttons agree.
    auto statusButton = [this](const char *name) {
        return window().centralWidget()->findChild<QPushButton *>(QLatin1String(name));
    };
    QPushButton *connectButton = statusButton("connectButton");
    QPushButton *editButton = statusButton("editConfigButton");
    // findChild gives null when no button has that name. Stopping here keeps a renamed button from
    // crashing the checks below.
    ASSERT_TRUE(connectButton && editButton);
    // Connecting and disconnecting are one action whose text changes, so a trigger does whichever
    // the state calls for.
    for (QAction *action : {menu().action(Item::connect), commands().action(Command::connect)}) {
        EXPECT_EQ(action->text(), QString::fromUtf8(c.connectText));
        EXPECT_EQ(action->isEnabled(), c.connectEnabled);
    }
    // The button's title marks its Alt key.
    EXPECT_EQ(QString(connectButton->text()).remove(u'&'), QString::fromUtf8(c.connectText));
    EXPECT_EQ(connectButton->isEnabled(), c.connectEnabled);
    EXPECT_EQ(menu().action(Item::editConfig)->isEnabled(), c.editEnabled);
    EXPECT_EQ(commands().action(Command::editConfig)->isEnabled(), c.editEnabled);
    EXPECT_EQ(editButton->isEnabled(), c.editEnabled);
    for (Item always : {Item::checkComponents, Item::showStatusWindow, Item::startAtLogin, Item::quit})
        EXPECT_TRUE(menu().action(always)->isEnabled());
    // These three are lines of text in the shape of menu items, and stay disabled in every state.
    for (Item inactive : {Item::credit, Item::status, Item::server})
        EXPECT_FALSE(menu().action(inactive)->isEnabled());
    EXPECT_TRUE(commands().action(Command::checkComponents)->isEnabled());
    EXPECT_TRUE(commands().action(Command::showStatusWindow)->isEnabled());
    EXPECT_EQ(MenuBarLabel::text(vpn().state()), c.label);
}

// Connecting and disconnecting share a label but not their items: an attempt under way can still
// be broken off, while an end under way leaves nothing to choose. The settings can be edited only
// in the rows where the controller is disconnected.
INSTANTIATE_TEST_SUITE_P(
    ZelvoApp, MenuStatesTest,
    ::testing::Values(StateCase{"fresh", State::disconnected, false, "Status: Disconnected", "Connect", true,
                                true, u"\U0001F43D"_qs},
                      StateCase{"connecting", State::connecting, false, "Status: Connecting\u2026",
                                "Disconnect", true, false, u"\U0001F43D\u2026"_qs},
                      StateCase{"connected", State::connected, false, "Status: Connected", "Disconnect", true,
                                false, u"\U0001F43D\U0001F512"_qs},
                      StateCase{"disconnecting", State::disconnecting, false, "Status: Disconnecting\u2026",
                                "Disconnect", false, false, u"\U0001F43D\u2026"_qs},
                      StateCase{"ended", State::disconnected, true, "Status: Disconnected", "Connect", true,
                                true, u"\U0001F43D"_qs}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(ZelvoAppTest, MenuItemsInOrderWithTheServerLineOnlyWhenThereIsOne)
{
    make();
    const QStringList withoutServer{
        AboutPanel::creditLine(), u"Status: Disconnected"_s, u"-"_s, u"Connect"_s,        u"Edit Config…"_s,
        u"Check Components…"_s,   u"Show Status Window"_s,   u"-"_s, u"Start at Login"_s, u"-"_s,
        u"Quit Zelvo"_s};
    EXPECT_EQ(visibleTexts(), withoutServer);
    EXPECT_EQ(menu().action(Item::quit)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(menu().action(Item::startAtLogin)->isCheckable());

    configure();
    QStringList withServer = withoutServer;
    // Index 2 lies right after the credit and status lines, in front of the first separator. The
    // item exists without a server as well but is hidden then, which is why visibleTexts() leaves
    // it out.
    withServer.insert(2, QStringLiteral("vpn.example.com"));
    EXPECT_EQ(visibleTexts(), withServer);

    // Shown as typed: an ampersand is not taken for a mnemonic.
    ASSERT_TRUE(
        test::saveConfig(app->model(), u"a&b.example.com"_s, u"alice"_s, u"secret"_s, path(u"sstpc"_s)));
    // Qt draws a doubled ampersand as a single one, so the text of the action differs from what
    // was typed and from what is seen.
    EXPECT_EQ(menu().action(Item::server)->text(), QStringLiteral("a&&b.example.com"));
}

TEST_F(ZelvoAppTest, StatusWindowHasItsIdentifierTitleAndMenus)
{
    make();
    EXPECT_EQ(window().objectName(), QStringLiteral("status"));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Zelvo"));
    EXPECT_NE(qobject_cast<StatusView *>(window().centralWidget()), nullptr);

    const QList<QAction *> menus = window().menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&Zelvo"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Co&nnection"));
    QStringList appItems;
    for (QAction *action : window().applicationMenu()->actions())
        appItems.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(appItems,
              (QStringList{u"About Zelvo"_s, u"-"_s, u"Start at Login"_s, u"-"_s, u"Quit Zelvo"_s}));
    EXPECT_EQ(window().quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The action returns nothing to look at, so the panel is searched for by its object name among
    // the top-level widgets. It has to be visible, not merely built.
    window().aboutAction()->trigger();
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [](QWidget *widget) {
        return widget->objectName() == QLatin1String(AboutPanel::objectName) && widget->isVisible();
    }));

    QStringList commandItems;
    for (QAction *action : commands().actions())
        commandItems.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(commandItems, (QStringList{u"Connect"_s, u"Edit Config…"_s, u"Check Components…"_s,
                                         u"Copy Diagnostic Report"_s, u"-"_s, u"Show Status Window"_s}));
    EXPECT_EQ(commands().action(Command::connect)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(commands().action(Command::editConfig)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(commands().action(Command::showStatusWindow)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
}

TEST_F(ZelvoAppTest, CopyDiagnosticReportPutsTheRedactedReportOnTheClipboard)
{
    make();
    configure();
    // The log is put in directly, so the test needs no tunnel. It holds one of each thing to be
    // hidden: the server's name, the user's name and an address.
    vpn().setLog(QStringLiteral("Dec 21 19:16:54 sstpc[11927]: Connected to vpn.example.com as alice\n"
                                "local  IP address 10.0.0.2\n"));
    // Emptied first, so that text left from before cannot pass for the report.
    QGuiApplication::clipboard()->clear();
    const QWidgetList before = shownWindows();
    commands().action(Command::copyReport)->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Zelvo diagnostic report\n"))) << copied.toStdString();
    // Time and process number stay, each log line is indented by two spaces, and the address
    // becomes a numbered placeholder. The loop below then looks through the whole report, since
    // the same names could also turn up outside the log.
    EXPECT_TRUE(
        copied.contains(QStringLiteral("  Dec 21 19:16:54 sstpc[11927]: Connected to <server> as <user>\n"
                                       "  local  IP address <ipv4-1>\n")))
        << copied.toStdString();
    for (const char *secret : {"vpn.example.com", "alice", "10.0.0.2"})
        EXPECT_FALSE(copied.contains(QLatin1String(secret))) << secret;
    EXPECT_EQ(shownWindows(), before) << "copying opens nothing";
}

TEST_F(ZelvoAppTest, TrayConnectOpensAndActivatesTheWindowBeforeConnecting)
{
    make(false, true); // closing the window leaves the tray item
    configure();
    ASSERT_FALSE(window().isVisible());
    bool visibleWhenConnecting = false;
    // Once the trigger returns, both the window and the process are there, whichever came first.
    // The order shows only at the moment of the change, so the slot notes then whether the window
    // was visible.
    QObject::connect(&vpn(), &VPNController::stateChanged, &window(), [&] {
        if (vpn().state() == State::connecting)
            visibleWhenConnecting = window().isVisible();
    });
    menu().action(Item::connect)->trigger();
    EXPECT_TRUE(vpn().hasProcess());
    EXPECT_TRUE(visibleWhenConnecting);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));

    // Disconnect from the tray opens nothing.
    window().close();
    // The same item now means disconnect. The window was closed just before, so it would be
    // noticed if this opened it again.
    menu().action(Item::connect)->trigger();
    EXPECT_EQ(vpn().state(), State::disconnecting);
    EXPECT_FALSE(window().isVisible());
}

// The counterpart of the tray's Connect: the command in the Connection menu starts the same
// attempt but leaves the window as it is. The second trigger follows at once, so it also shows
// that an attempt still connecting can be broken off.
TEST_F(ZelvoAppTest, ConnectionMenuConnectOpensNoWindow)
{
    make();
    configure();
    commands().action(Command::connect)->trigger();
    EXPECT_TRUE(vpn().hasProcess());
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(shownWindows().isEmpty());
    commands().action(Command::connect)->trigger();
    EXPECT_EQ(vpn().state(), State::disconnecting);
}

TEST_F(ZelvoAppTest, CtrlKInTheWindowConnectsAndDisconnects)
{
    make();
    configure();
    // No components sheet over the window: it would take the keys.
    app->model().setup().setShowSetup(false);
    window().open();
    window().activateWindow();
    // Shortcuts work in the active window only. A key sent before the window system has made it
    // active could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(vpn().hasProcess());
    QTest::keyClick(&window(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(vpn().state(), State::disconnecting);
}

TEST_F(ZelvoAppTest, SettingsAndComponentsItemsOpenTheWindowFirst)
{
    make();
    // The flag is taken down first, so finding it set afterwards is the work of the menu item and
    // not of the check at start.
    app->model().setup().setShowSetup(false);
    menu().action(Item::checkComponents)->trigger();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app->model().setup().showSetup());

    window().close();
    // No password saved yet: the editor opens without the owner check.
    menu().action(Item::editConfig)->trigger();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app->model().showConfigEditor());

    // Window and flag are both put back before the next item is tried, otherwise the checks would
    // pass on what the tray's item had left.
    window().close();
    app->model().setShowConfigEditor(false);
    commands().action(Command::editConfig)->trigger();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app->model().showConfigEditor());

    window().close();
    menu().action(Item::showStatusWindow)->trigger();
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
}

// A Connect from outside that needs the settings brings the window back each time, also when the
// editor is still up over the closed window.
TEST_F(ZelvoAppTest, AConnectThatNeedsTheEditorOpensTheWindowEachTime)
{
    make(false, true); // closing the window leaves the tray item
    app->model().setup().setShowSetup(false);
    app->model().connect(QString());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app->model().showConfigEditor());
    window().close();
    ASSERT_FALSE(window().isVisible());
    // The editor's flag is still set from the first connect, so setting it again is no change. A
    // window that opened only when the flag changes would stay closed here.
    app->model().connect(QString());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app->model().showConfigEditor());
}

TEST_F(ZelvoAppTest, StartAtLoginFollowsTheAutostartEntry)
{
    make();
    QAction *login = menu().action(Item::startAtLogin);
    EXPECT_FALSE(login->isChecked());

    login->trigger();
    const QString entry = path(u"home/config/autostart/zelvo.desktop"_s);
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(login->isChecked());

    // Removed outside: the next opening of the menu shows it off.
    ASSERT_TRUE(QFile::remove(entry));
    // Nothing tells the application that the file is gone, so the tick is out of date until the
    // menu is about to show. The signal is emitted by hand because no menu is really opened.
    EXPECT_TRUE(login->isChecked());
    emit menu().aboutToShow();
    EXPECT_FALSE(login->isChecked());

    login->trigger();
    EXPECT_TRUE(QFile::exists(entry));
    login->trigger();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(login->isChecked());

    // A switch that fails changes nothing: the tick goes back to what the entry says.
    ASSERT_TRUE(QDir(path(u"home/config/autostart"_s)).removeRecursively());
    // A plain file now has the name of the directory, so no entry can be written below it. Unlike
    // taking away permissions, this also stops a user who may write everywhere.
    QFile blocker(path(u"home/config/autostart"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    login->trigger();
    EXPECT_FALSE(app->model().loginItem().isEnabled());
    // A checkable action flips its tick by itself when triggered, before the entry is written.
    // After a failure the tick must therefore be set back explicitly, or it would claim an entry
    // that does not exist.
    EXPECT_FALSE(login->isChecked());
}

// What the tray menu and the window's menus have in common is one action each: it works once
// whichever menu it is chosen in, and a change shows in both.
TEST_F(ZelvoAppTest, SharedItemsAreOneActionInTheTrayAndTheWindowMenus)
{
    make();
    QAction *components = menu().action(Item::checkComponents);
    QAction *login = menu().action(Item::startAtLogin);
    QAction *quit = menu().action(Item::quit);
    // The comparison is of pointers: equal texts on two separate actions would not do, because
    // their ticks and enabled states could drift apart.
    EXPECT_EQ(commands().action(Command::checkComponents), components);
    EXPECT_EQ(window().startAtLoginAction(), login);
    EXPECT_EQ(window().quitAction(), quit);
    for (QAction *shared : {login, quit}) {
        EXPECT_TRUE(menu().actions().contains(shared)) << shared->text().toStdString();
        EXPECT_TRUE(window().applicationMenu()->actions().contains(shared)) << shared->text().toStdString();
    }
    EXPECT_TRUE(commands().actions().contains(components));
    EXPECT_TRUE(menu().actions().contains(components));

    app->model().setup().setShowSetup(false);
    // An action connected twice, once for each menu, would open the sheet all the same, and only
    // the count would tell. The flag was taken down before, so that the trigger makes a change to
    // be counted.
    QSignalSpy asked(&app->model().setup(), &SetupChecker::showSetupChanged);
    components->trigger();
    EXPECT_EQ(asked.count(), 1) << "chosen once, done once";
    EXPECT_TRUE(app->model().setup().showSetup());

    // Switched in the window, on in the tray; switched outside, off in both.
    window().startAtLoginAction()->trigger();
    EXPECT_TRUE(QFile::exists(path(u"home/config/autostart/zelvo.desktop"_s)));
    EXPECT_TRUE(menu().action(Item::startAtLogin)->isChecked());
    // Switched through the login item and not by removing the file, so both ticks follow at once,
    // without aboutToShow.
    app->model().loginItem().setEnabled(false);
    EXPECT_FALSE(window().startAtLoginAction()->isChecked());
    EXPECT_FALSE(menu().action(Item::startAtLogin)->isChecked());

    // Connecting: the menus' own Connect and Edit Config… items change together.
    configure();
    commands().action(Command::connect)->trigger();
    ASSERT_TRUE(vpn().hasProcess());
    for (QAction *own : {menu().action(Item::connect), commands().action(Command::connect)})
        EXPECT_EQ(own->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(menu().action(Item::editConfig)->isEnabled());
    EXPECT_FALSE(commands().action(Command::editConfig)->isEnabled());
}

TEST_F(ZelvoAppTest, TrayIconAndTooltipFollowTheState)
{
    make(false, true);
    QSystemTrayIcon *tray = app->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->contextMenu(), &menu());
    // Icons cannot be compared with each other, so both are drawn and the pictures compared. The
    // fixed size and the ratio of 1.0 make the result independent of the screen.
    auto drawn = [](const QIcon &icon) { return icon.pixmap(QSize(22, 22), 1.0).toImage(); };
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Disconnected"));
    EXPECT_EQ(drawn(tray->icon()), drawn(MenuBarLabel::icon(State::disconnected)));

    reach(State::connected);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Connected"));
    EXPECT_EQ(drawn(tray->icon()), drawn(MenuBarLabel::icon(State::connected)));

    vpn().disconnect();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Disconnecting\u2026"));
    EXPECT_EQ(drawn(tray->icon()), drawn(MenuBarLabel::icon(State::disconnecting)));

    // A click on the item opens the window.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window().isVisible());
}

// The tooltip names what went wrong once disconnected; the desktop hears of the connection only
// while the window is hidden, and never of what the user did.
TEST_F(ZelvoAppTest, TooltipAndNotificationsTellWhatHappened)
{
    // Connects, then loses the server once "drop" is there; with "fail" there, a closed port.
    test::writeScript(path(u"sstpc"_s), uR"sh(d="$(dirname "$0")"
trap 'exit 0' TERM
if [ -e "$d/fail" ]; then
  echo 'Dec 21 07:58:32 sstpc[7]: Connected to 127.0.0.1'
  echo 'Dec 21 07:58:32 sstpc[7]: Unrecoverable socket error, 5'
  echo '**Error: Could not perform HTTP handshake with server, (-1)'
  exit 255
fi
echo 'Dec 21 07:58:32 sstpc[7]: Connection Established'
echo 'local  IP address 10.0.0.2'
while [ ! -e "$d/drop" ]; do sleep 0.05; done
rm "$d/drop"
echo 'Dec 21 07:58:40 sstpc[7]: Unrecoverable SSL error'
echo 'Dec 21 07:58:40 sstpc[7]: Connection was aborted, Unknown Status Attribute'
exit 255)sh"_s);
    make(false, true);
    configure();
    QSystemTrayIcon *tray = app->trayIcon();
    ASSERT_NE(tray, nullptr);
    ASSERT_FALSE(window().isVisible());
    // Waits for the state the script can reach. With "fail" there it does not get to connected, so
    // those runs wait for connecting, which comes first, and ended() then waits for the process to
    // go. The ASSERT leaves only this lambda, and the checks after it still run.
    auto run = [this](State until) {
        app->model().connect(QString());
        ASSERT_TRUE(test::waitUntil([&] { return vpn().state() == until; })) << vpn().log().toStdString();
    };
    auto ended = [this] { ASSERT_TRUE(test::waitUntil([this] { return !vpn().hasProcess(); })); };
    const ConnectionNotice connected{u"Zelvo: connected"_s, u"Connected to vpn.example.com."_s, false};

    run(State::connected);
    EXPECT_EQ(notices, std::vector{connected});
    touch(u"drop"_s);
    ended();
    // The size is asserted before the new element is read, since an index past the end of the
    // vector is undefined behaviour.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].title, u"Zelvo: disconnected"_s);
    EXPECT_EQ(notices[1].message,
              u"The server ended the connection.\nConnect again when the server can be reached."_s);
    EXPECT_TRUE(notices[1].critical);
    EXPECT_EQ(tray->toolTip(), u"Disconnected — The server ended the connection."_s);

    // The user's own disconnect.
    run(State::connected);
    // The third notice is the second "connected". The user's own disconnect that follows adds none
    // and leaves the tooltip without a cause.
    EXPECT_EQ(notices.size(), 3u);
    vpn().disconnect();
    ended();
    EXPECT_EQ(notices.size(), 3u);
    EXPECT_EQ(tray->toolTip(), u"Disconnected"_s);

    // This file is not removed again, so each run from here to the end of the test fails. The
    // server is saved without a port, and the messages name 443.
    touch(u"fail"_s);
    run(State::connecting);
    ended();
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[3].title, u"Zelvo: could not connect"_s);
    EXPECT_EQ(notices[3].message,
              u"The server did not answer on port 443.\n"
              "Check the server address and port, and that no firewall blocks the connection."_s);
    EXPECT_TRUE(notices[3].critical);
    EXPECT_EQ(tray->toolTip(), u"Disconnected — The server did not answer on port 443."_s);

    // The window shows it itself.
    app->openStatusWindow();
    ASSERT_TRUE(window().isVisible());
    run(State::connecting);
    ended();
    // The count stands still while the tooltip is still kept up to date: a visible window silences
    // the notification, not the tray item.
    EXPECT_EQ(notices.size(), 4u);
    EXPECT_EQ(tray->toolTip(), u"Disconnected — The server did not answer on port 443."_s);

    // Without a tray nothing is sent.
    app.reset();
    make(false, false);
    configure();
    run(State::connecting);
    ended();
    EXPECT_EQ(notices.size(), 4u);
}

// While Zelvo reconnects, the desktop hears of the end that began the tries and of the last
// failure, not of every try between them.
TEST_F(ZelvoAppTest, AReconnectNotifiesItsStartAndItsEndButNotEachTry)
{
    // Connects once, loses the server once "drop" is there, and then finds nothing on the port.
    test::writeScript(path(u"sstpc"_s), uR"sh(d="$(dirname "$0")"
if [ -e "$d/ran" ]; then
  echo 'Dec 21 07:58:32 sstpc[7]: Connected to 127.0.0.1'
  echo 'Dec 21 07:58:32 sstpc[7]: Unrecoverable socket error, 5'
  exit 255
fi
touch "$d/ran"
echo 'local  IP address 10.0.0.2'
while [ ! -e "$d/drop" ]; do sleep 0.05; done
echo 'Dec 21 07:58:40 sstpc[7]: Connection was aborted, Unknown Status Attribute'
exit 255)sh"_s);
    auto timer = std::make_shared<test::FakeReconnectTimer>();
    // Set before make(), which hands it to the application. The test keeps its own share of the
    // pointer, so it decides when a wait is over and no real time passes.
    fake.reconnectTimer = timer;
    make(false, true);
    configure();
    ASSERT_TRUE(app->model().setPreferences(Preferences{.reconnectAutomatically = true, .routing = {}}).ok());
    ASSERT_FALSE(window().isVisible());
    const Reconnector &reconnector = app->model().reconnector();
    app->model().connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return vpn().state() == State::connected; }));
    touch(u"drop"_s);
    // The status, not the end of the process, is what to wait for: the timer can be fired only
    // once the next try has been planned.
    ASSERT_TRUE(test::waitUntil([&] { return reconnector.status() == Reconnector::Status::waiting; }));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].title, u"Zelvo: disconnected"_s);
    // Said with the time of the try, not "connect again".
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(
                        "^The server ended the connection.\nZelvo will try again at \\d\\d:\\d\\d:\\d\\d.$"))
                    .match(notices[1].message)
                    .hasMatch())
        << notices[1].message.toStdString();

    // Each fire() runs one waiting try, and the script fails it because "ran" is there by now. Two
    // notices, connected and disconnected, stand until the last try, which adds the third. A timer
    // with nothing to fire would mean that the tries stopped early.
    for (int k = 1; k <= Reconnector::maxTries; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(timer->fire());
        ASSERT_TRUE(test::waitUntil([&] { return !vpn().hasProcess(); }));
        EXPECT_EQ(notices.size(), k < Reconnector::maxTries ? 2u : 3u);
    }
    EXPECT_EQ(reconnector.status(), Reconnector::Status::idle);
    EXPECT_EQ(notices.back().title, u"Zelvo: could not connect"_s);
    // With no try left, the message gives advice again in the place where the first one gave the
    // time of the next try.
    EXPECT_TRUE(notices.back().message.startsWith(u"The server did not answer on port 443.\nCheck"_s))
        << notices.back().message.toStdString();
}

TEST_F(ZelvoAppTest, ACertificateQuestionOpensTheWindowInsteadOfANotification)
{
    // The fake check is filled before make(), and no pin exists for the certificate, so the
    // connect ends in a review. That is an end without a tunnel, which would otherwise be worth a
    // notification; the window with its question takes that place.
    const QSslCertificate presented = test::certificates::load(test::certificates::leafPem);
    fake.certificate->chain = {presented};
    fake.certificate->errors = {QSslError(QSslError::UnableToGetLocalIssuerCertificate, presented)};
    make(false, true);
    configure();
    ASSERT_FALSE(window().isVisible());
    app->model().connect(QString());
    ASSERT_TRUE(vpn().certificateReview());
    EXPECT_TRUE(window().isVisible()) << "the trust sheet needs its window";
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(vpn().hasProcess());
}

// A connect from a command or D-Bus leaves the application in the tray, unless it has something to
// ask: the settings when nothing is configured, the administrator password when sudo wants one.
TEST_F(ZelvoAppTest, AConnectFromOutsideOpensTheWindowOnlyForWhatItMustAsk)
{
    make(false, true);
    app->model().setup().setShowSetup(false);
    app->start(true);
    ASSERT_FALSE(window().isVisible()) << "a start to connect stays in the tray";
    // Built on the running model and delegate and called directly, so the test needs no bus. The
    // callback is what a request to come to the front would use, with the token it was given.
    RemoteControl remote(app->model(), app->delegate(),
                         [this](const QByteArray &token) { app->reopen(token); });
    // Sheets are dialogs below the window in the object tree. They can appear a little after the
    // flag that asks for them, so the callers wait until this gives something other than null.
    auto shownSheet = [this]() -> QDialog * {
        for (QDialog *dialog : window().findChildren<QDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    };

    remote.Connect();
    EXPECT_TRUE(window().isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet() != nullptr; }));
    EXPECT_TRUE(qobject_cast<ConfigEditorView *>(shownSheet())) << "nothing configured: the editor";
    // Closes the editor and then its window, and lets the events run out. The next connect thus
    // starts with nothing shown, and a window seen after it would be its own doing.
    shownSheet()->reject();
    window().close();
    test::spin(20);

    configure();
    remote.Connect();
    ASSERT_TRUE(vpn().hasProcess());
    // An absence proves little right after the call, so anything that would open a window later
    // gets its chance first.
    test::spin(50);
    EXPECT_FALSE(window().isVisible()) << "a plain connect opens nothing";
    EXPECT_TRUE(shownWindows().isEmpty());

    // What sudo's refusal without a password sets.
    vpn().setNeedsAdminPassword(true);
    EXPECT_TRUE(window().isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet() != nullptr; }));
    EXPECT_TRUE(qobject_cast<AdminPasswordSheet *>(shownSheet()));
    vpn().disconnect();
    EXPECT_TRUE(test::waitUntil([this] { return !vpn().hasProcess(); }));
}

// The same start as the one that stays in the tray, but with no tray item the window is the one
// way left to reach the application.
TEST_F(ZelvoAppTest, AStartToConnectShowsTheWindowWhereThereIsNoTray)
{
    make(false, false);
    app->start(true);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(ZelvoAppTest, NormalStartShowsTheWindowInFront)
{
    make(false, true);
    app->start();
    // The regular policy belongs to an application with a window, the accessory one to an
    // application that lives in the tray. The start chooses between them, and the tests below
    // check policy and window together.
    EXPECT_EQ(app->delegate().activationPolicy(), AppDelegate::ActivationPolicy::regular);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
    EXPECT_FALSE(window().view()->startHidden());
}

TEST_F(ZelvoAppTest, StartAtLoginKeepsOnlyTheTrayItem)
{
    // The first argument says that the start came from the login entry, the second that there is a
    // tray. Both are needed to stay hidden.
    make(true, true);
    app->start();
    EXPECT_EQ(app->delegate().activationPolicy(), AppDelegate::ActivationPolicy::accessory);
    EXPECT_FALSE(window().isVisible());
    EXPECT_TRUE(shownWindows().isEmpty());
    // The window shown at start was closed, so the next one opened stays open and on screen.
    EXPECT_FALSE(window().view()->startHidden());
    // A window still marked this way would count as visible when opened later and yet appear on no
    // screen, so the hidden start has to leave the mark off.
    EXPECT_FALSE(window().testAttribute(Qt::WA_DontShowOnScreen));
    app->reopen();
    // A close left over from the hidden start would come through the event loop, so it is given
    // time before the window is checked.
    test::spin(50);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(ZelvoAppTest, AHiddenStartClosesTheShownWindowElseLeavesItToCloseItself)
{
    make(true, true);
    window().open();
    window().view()->setStartHidden(true);
    // The window is up, so the delegate closes it itself and takes the flag down. Left set, the
    // flag would close the next window the user opens.
    app->delegate().applicationDidFinishLaunching(true);
    EXPECT_EQ(app->delegate().activationPolicy(), AppDelegate::ActivationPolicy::accessory);
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(window().view()->startHidden());

    // Nothing shown yet: the flag stays for the status window to close itself.
    window().view()->setStartHidden(true);
    app->delegate().applicationDidFinishLaunching(true);
    EXPECT_TRUE(window().view()->startHidden());
}

// The lack of a tray outweighs the login start: the policy is regular and the window shows, though
// make() was given the same first argument as for the hidden start.
TEST_F(ZelvoAppTest, WithoutATrayAStartAtLoginStillShowsTheWindow)
{
    make(true, false);
    app->start();
    EXPECT_EQ(app->trayIcon(), nullptr);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(app->delegate().activationPolicy(), AppDelegate::ActivationPolicy::regular);
}

TEST_F(ZelvoAppTest, ClosingTheWindowKeepsTheApplicationRunning)
{
    make();
    app->start();
    window().close();
    // Qt ends the event loop by itself when the last window closes, unless this is off. The
    // delegate's answer alone would not hold it back.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(app->delegate().applicationShouldTerminateAfterLastWindowClosed());
    // A quit would arrive through the event loop, so it is given time before terminations are
    // counted.
    test::spin(50);
    EXPECT_EQ(terminations, 0);
}

TEST_F(ZelvoAppTest, ReopenShowsTheWindowOnlyWhenNoneIsVisible)
{
    make(false, true); // closing the window leaves the tray item
    // Counts requests to show the window, not whether it is visible. Only so can a reopen that
    // asks for nothing be told from one that shows a window already there.
    QSignalSpy shows(&app->delegate(), &AppDelegate::showStatusWindowRequested);
    app->reopen();
    EXPECT_EQ(shows.count(), 1);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));

    EXPECT_TRUE(app->delegate().applicationShouldHandleReopen(true));
    app->reopen();
    EXPECT_EQ(shows.count(), 1);

    // The About window, left open over a closed status window, is a shown window of the application.
    window().aboutAction()->trigger();
    window().close();
    app->reopen();
    // The count stays at one although the status window is closed: what matters is whether any
    // window of the application is shown, and the About window is.
    EXPECT_EQ(shows.count(), 1);
    EXPECT_FALSE(window().isVisible());
}

// A second start brings back a window that is minimised or under another, and hands its token
// on for the window it activates.
TEST_F(ZelvoAppTest, ReopenRestoresAndActivatesACoveredOrMinimisedWindow)
{
    make();
    app->model().setup().setShowSetup(false);
    app->start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));

    QWidget other;
    other.show();
    other.activateWindow();
    // Unless the other window is known to be active, the status window might still be so from
    // before, and the check after reopen() would pass without any activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    app->reopen("covered_TIME42");
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
    // Each entry pairs the window to be activated with the token for it, so both can be checked.
    // The text of the token is passed on unchanged.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].first, &window());
    EXPECT_EQ(tokens[0].second, "covered_TIME42");

    window().showMinimized();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    app->reopen("minimised-token");
    // Activating alone is not enough for a minimised window: it has to be restored too, which is
    // checked apart from its visibility because Qt calls a minimised window visible.
    EXPECT_FALSE(window().isMinimized());
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].second, "minimised-token");

    // Closed: it opens again with the token; a start without one hands nothing on.
    window().close();
    app->reopen("closed-token");
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[2].first, &window());
    EXPECT_EQ(tokens[2].second, "closed-token");
    // The window is already up, so an empty token has nothing to do here, and the list keeps its
    // three entries.
    app->reopen();
    EXPECT_EQ(tokens.size(), 3u);
}

// A panel's watcher of tray items, on a connection of its own to the test's session bus.
class FakeTrayWatcher
{
public:
    // Gives up the service name before the connection is dropped. The name given here must be the
    // one m_bus was opened with, because Qt keeps its connections by name.
    ~FakeTrayWatcher()
    {
        stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("fakeTrayWatcher"));
    }
    bool connected() const { return m_bus.isConnected(); }
    // Fails when the name cannot be had, for instance because a real panel on the same bus holds
    // it.
    bool start() { return m_bus.registerService(QLatin1String(TrayHost::watcherService)); }
    void stop() { m_bus.unregisterService(QLatin1String(TrayHost::watcherService)); }

private:
    QDBusConnection m_bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakeTrayWatcher"));
};

// Gives null when no note is on screen. A closed box can live on until it is deleted, so the name
// alone would not show that it is gone.
QMessageBox *noTrayNote()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"noTrayNote" && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    return nullptr;
}

// The panel comes after us at login, goes, and comes back: the item follows it, and while there is
// none, closing the window minimises it (with a note, once) instead of hiding the application.
TEST_F(ZelvoAppTest, TrayItemFollowsTheTrayHost)
{
    FakeTrayWatcher watcher;
    if (!watcher.connected() || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (scripts/test-session gives one)";
    // make() hands its options to this function, so it must be set before. Clearing trayAvailable
    // takes away the fixed answer of the other tests, and the tray host on the bus decides in its
    // place.
    adjustOptions = [](ZelvoApp::Options &options) {
        options.trayAvailable.reset();
        options.trayHost = std::make_unique<TrayHost>(QDBusConnection::sessionBus(), [] { return false; });
    };
    make(true); // started at login: without a tray, the window shows anyway
    app->model().setup().setShowSetup(false);
    app->start();
    EXPECT_EQ(app->trayIcon(), nullptr);
    ASSERT_TRUE(window().isVisible());

    window().close();
    // For Qt a minimised window is still visible, so a close that minimises is told from one that
    // hides by looking at both properties.
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(window().isMinimized());
    QMessageBox *note = noTrayNote();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), u"This desktop shows no tray, so Zelvo stays in the taskbar: closing its window "
                            u"minimises it. Use Quit Zelvo to end it.");
    note->close();
    window().showNormal();
    window().close();
    EXPECT_TRUE(window().isMinimized());
    // The same close as before, but the note has been shown once and does not come again.
    EXPECT_EQ(noTrayNote(), nullptr);

    ASSERT_TRUE(watcher.start());
    // The news that the service name has an owner travels over the bus and arrives in the event
    // loop, so the item cannot be expected right after start().
    ASSERT_TRUE(test::waitUntil([&] { return app->trayIcon() && app->trayIcon()->isVisible(); }));
    window().showNormal();
    window().close();
    EXPECT_FALSE(window().isVisible());

    // Gone with the window closed: the window comes back, minimised.
    watcher.stop();
    // With the item gone, a hidden window would leave the user nothing to click, so the
    // application brings it back unasked.
    ASSERT_TRUE(test::waitUntil([&] { return window().isVisible(); }));
    EXPECT_TRUE(window().isMinimized());
    window().close();
    EXPECT_TRUE(window().isVisible());

    // Back again: the item is shown again and closing hides to it.
    ASSERT_TRUE(watcher.start());
    // What the close does depends on whether the news of the watcher has arrived, so showing and
    // closing are repeated until a close hides the window. Until then each one merely minimises
    // it.
    ASSERT_TRUE(test::waitUntil([&] {
        window().showNormal();
        window().close();
        return !window().isVisible();
    }));
    EXPECT_TRUE(app->trayIcon()->isVisible());
}

// The number after the last _TIME counts, so a_TIME1_TIME2 gives 2. Whatever holds no usable
// number gives 0: no marker, nothing or letters after it, or a value such as 99999999999, which is
// above the 4294967295 that 32 bits hold and must not be cut down to another time.
TEST(StartupIdTest, TimeIsReadFromTheId)
{
    const std::pair<const char *, quint32> cases[] = {
        {"gnome-shell-1234-host-zelvo-0_TIME98765", 98765},
        {"a_TIME1_TIME2", 2},
        {"no-time-here", 0},
        {"x_TIME", 0},
        {"x_TIMEabc", 0},
        {"x_TIME99999999999", 0},
        {"", 0},
    };
    for (const auto &[id, time] : cases)
        EXPECT_EQ(zelvo::startupIdTime(id), time) << id;
}

TEST_F(ZelvoAppTest, QuitWithoutATunnelEndsAtOnce)
{
    make();
    window().quitAction()->trigger();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(scheduled.empty());
    // With no tunnel to wait for, the delegate lets the application end now and puts nothing in
    // scheduled.
    EXPECT_EQ(app->delegate().applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
}

TEST_F(ZelvoAppTest, QuitWithATunnelDisconnectsOnceAndEndsAfterTheDelayEvenIfItRuns)
{
    make(true, true);
    app->start(); // hidden: no status window was ever shown, and the tunnel is still stopped
    reach(State::connected);
    // Makes the fake client stay alive after the TERM signal, so the end of the application cannot
    // come from the end of the process and must come from the delay.
    touch(u"ignore-term"_s);

    menu().action(Item::quit)->trigger();
    EXPECT_EQ(vpn().state(), State::disconnecting);
    window().quitAction()->trigger(); // a second Quit while waiting changes nothing
    app->delegate().applicationWillTerminate();
    // The quit, the second quit and applicationWillTerminate() together leave one job. The job is
    // only recorded, so terminations stays 0 until the test runs it by hand.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, 2000ms);
    EXPECT_EQ(terminations, 0);

    ASSERT_TRUE(test::waitUntil([this] { return terms() >= 1; }));
    // The first TERM has arrived. A second one, sent by the repeated requests, would need a moment
    // to be counted.
    test::spin(100);
    EXPECT_EQ(terms(), 1);
    scheduled[0].job();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(vpn().hasProcess()); // ended in any case
    // The call that comes with the real end finds the tunnel already being stopped, so the client
    // still gets no second TERM.
    app->delegate().applicationWillTerminate();
    test::spin(100);
    EXPECT_EQ(terms(), 1);
}

TEST_F(ZelvoAppTest, TheDelayedEndComesFromTheEventLoop)
{
    make(false, false, 1);
    reach(State::connected);
    touch(u"ignore-term"_s);
    app->delegate().requestQuit();
    // Still 0 when requestQuit() returns: unlike in the test before, nobody runs the job by hand,
    // so it can come only while waitUntil() lets events through. The client ignores TERM here as
    // well, so its end cannot be the cause.
    EXPECT_EQ(terminations, 0);
    ASSERT_TRUE(test::waitUntil([this] { return terminations == 1; }));
    EXPECT_TRUE(vpn().hasProcess());
}

TEST_F(ZelvoAppTest, AnEndFromOutsideStopsTheTunnel)
{
    make();
    reach(State::connected);
    // The application is told that it ends without having been asked to quit, so this call is the
    // one chance to stop the tunnel. It starts the disconnect at once and does not wait for the
    // process.
    app->delegate().applicationWillTerminate();
    EXPECT_EQ(vpn().state(), State::disconnecting);
    ASSERT_TRUE(test::waitUntil([this] { return !vpn().hasProcess(); }));
    EXPECT_EQ(terms(), 1);
}

// What the entry point starts with: every service there, and the launch context reading the same
// autostart entry as the login item. Nothing is called, so nothing of the machine is touched.
TEST(ZelvoAppServicesTest, TheSystemSetHasEveryService)
{
    // Stands in where the services need a prompt. It is declared before services and so outlives
    // them, and would answer with no password if it were asked.
    class NoPrompt final : public PasswordPrompt
    {
    public:
        void ask(const QString &, const QString &, Answer answer) override { answer(std::nullopt, nullptr); }
    } prompt;
    class NoFileManager final : public FileManager
    {
    public:
        void revealFile(const QString &, Failed) override {}
    };
    auto fileManager = std::make_unique<NoFileManager>();
    // Noted before the move, which leaves the unique_ptr empty. The comparison below then shows
    // that the services hold this very object and not one of their own.
    FileManager *given = fileManager.get();

    const AppModel::Services services = AppModel::Services::system(prompt, std::move(fileManager));
    EXPECT_TRUE(services.paths.root().isEmpty());
    EXPECT_TRUE(services.keys && services.ownerAuth && services.autostart && services.biometrics &&
                services.terminal);
    EXPECT_EQ(services.fileManager.get(), given);
    // The same object, not just an equal one: two separate ones could look at different entries,
    // and a login start would then be judged by another file than the one the menu item switches.
    EXPECT_EQ(services.launch.autostart, services.autostart);
    EXPECT_TRUE(services.launch.processes && services.launch.now);
}

} // namespace
