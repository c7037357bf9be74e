#include "WindowCases.h"

#include "app/LoginItem.h"
#include "app/Translations.h"
#include "settings/TrustedCertificates.h"
#include "ui/ConnectionCommands.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// What a screen reader lands on: controls, texts and lists.
bool landsOn(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::List:
    case QAccessible::ListItem:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
    case QAccessible::Indicator:
        return true;
    default:
        return false;
    }
}

// The shown parts of the accessible tree under `root` that a screen reader would land on and
// that have no name, as "objectName (role)".
void collectUnnamed(QAccessibleInterface *node, QStringList &unnamed)
{
    if (!node || node->state().invisible)
        return;
    if (landsOn(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        const QObject *object = node->object();
        unnamed.append(
            (object ? object->objectName() + u' ' + QString::fromLatin1(object->metaObject()->className())
                    : QStringLiteral("?")) +
            QStringLiteral(" (role %1)").arg(int(node->role())));
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), unnamed);
}

QStringList unnamed(QWidget *window)
{
    QStringList found;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

// Every window, in each of its states that shows other controls: each control, text and list a
// screen reader lands on has a name, the name AT-SPI passes on.
TEST(AccessibilityTest, EveryControlOfEveryWindowHasAName)
{
    test::WindowsUnderTest windows;
    test::forEachWindowCase(windows, [](QWidget *shown) {
        QCoreApplication::processEvents();
        EXPECT_EQ(unnamed(shown), QStringList());
    });
    if (testing::Test::HasFatalFailure())
        return;
    // Connected, the card shows the tunnel's rows.
    test::writeScript(
        windows.fake.path(u"sstpc"_s),
        QStringLiteral(
            "trap 'exit 0' TERM\necho 'local  IP address 10.0.0.2'\nwhile :; do sleep 0.05; done"));
    VPNController &vpn = windows.model->vpn();
    windows.model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return vpn.state() == VPNController::State::connected; }))
        << vpn.log().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(unnamed(windows.window.get()), QStringList());
    vpn.disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !vpn.hasProcess(); }));
}

// The settings editor's Tab goes in the order of the eye: top to bottom, left to right, Forget
// right under the server it belongs to.
TEST(AccessibilityTest, TheEditorsTabOrderIsItsVisualOrder)
{
    test::WindowsUnderTest windows;
    ASSERT_TRUE(windows.saved);
    windows.window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window.get()));
    // A trusted certificate shows the Forget button.
    ASSERT_TRUE(windows.model->trustedCertificates()
                    .pin(ServerAddress::parse(QStringLiteral("vpn.example.com")),
                         test::certificates::load(test::certificates::leafPem))
                    .ok());
    windows.model->setShowConfigEditor(true);
    QWidget *editor = test::shownSheet<ConfigEditorView>(*windows.window);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    auto *forget = editor->findChild<QWidget *>(QStringLiteral("forgetCertificate"));
    ASSERT_TRUE(forget && forget->isVisible());

    QWidget *first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), u"server"_s);
    QStringList names{first->objectName()};
    QList<QPoint> places{first->mapTo(editor, first->rect().center())};
    for (QWidget *at = first->nextInFocusChain(); at != first; at = at->nextInFocusChain()) {
        if (!at->isVisible() || !at->isEnabled() || !(at->focusPolicy() & Qt::TabFocus))
            continue;
        names.append(at->objectName());
        places.append(at->mapTo(editor, at->rect().center()));
    }
    EXPECT_EQ(names.mid(0, 5), (QStringList{u"server"_s, u"forgetCertificate"_s, u"username"_s, u"password"_s,
                                            u"showPassword"_s}));
    // Each next stop is further down, or on the same line further right.
    for (qsizetype i = 1; i < places.size(); ++i) {
        const QPoint before = places[i - 1], now = places[i];
        const bool sameLine = std::abs(now.y() - before.y()) <= 4;
        EXPECT_TRUE(sameLine ? now.x() > before.x() : now.y() > before.y())
            << names[i - 1].toStdString() << " before " << names[i].toStdString();
    }
}

// The letters Alt takes in the status window: its menus' and its buttons', whichever of them shows.
QStringList mnemonics(const StatusWindow &window)
{
    QStringList keys;
    for (const QAction *menu : window.menuBar()->actions())
        keys.append(QKeySequence::mnemonic(menu->text()).toString());
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (qobject_cast<const QPushButton *>(button) && button->window() == &window)
            keys.append(QKeySequence::mnemonic(button->text()).toString());
    }
    return keys;
}

// Every button of the status window and each of its menus has a letter of its own, in English and
// in German, whatever the connection's state.
TEST(AccessibilityTest, TheStatusWindowsKeysAreOneEachInEnglishAndGerman)
{
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        std::optional<Translations> translations;
        if (german) {
            translations.emplace(QLocale(QLocale::German, QLocale::Germany));
            ASSERT_EQ(translations->language(), u"de"_s);
        }
        test::WindowsUnderTest windows;
        ASSERT_TRUE(windows.saved);
        windows.window->open();
        windows.window->view()->toggleLog();
        auto check = [&] {
            const QStringList keys = mnemonics(*windows.window);
            EXPECT_FALSE(keys.contains(QString())) << keys.join(u' ').toStdString();
            EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size())
                << keys.join(u' ').toStdString();
        };
        check();
        windows.model->connect(QString());
        ASSERT_TRUE(windows.model->vpn().hasProcess());
        check();
        windows.model->vpn().disconnect();
        ASSERT_TRUE(test::waitUntil([&] { return !windows.model->vpn().hasProcess(); }));
    }
}

// Alt and a letter press the window's buttons; Alt alone and F10 take the keyboard to the menus.
TEST(AccessibilityTest, TheKeyboardReachesTheButtonsAndTheMenus)
{
    test::WindowsUnderTest windows;
    ASSERT_TRUE(windows.saved);
    StatusWindow &window = *windows.window;
    window.open();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil([&] { return windows.model->vpn().hasProcess(); }));
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !windows.model->vpn().hasProcess(); }));
    QTest::keyClick(&window, Qt::Key_L, Qt::AltModifier);
    ASSERT_TRUE(test::waitUntil([&] { return window.view()->showLog(); }));

    // Alt pressed and let go alone marks the first menu, and the arrow opens it.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyPress(focus, Qt::Key_Alt);
    QTest::keyRelease(focus, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(window.menuBar()->activeAction(), window.applicationMenu()->menuAction());
    QTest::keyClick(window.menuBar(), Qt::Key_Down);
    EXPECT_TRUE(test::waitUntil([&] { return window.applicationMenu()->isVisible(); }));
    QTest::keyClick(window.applicationMenu(), Qt::Key_Escape);
    QTest::keyClick(window.menuBar(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !window.applicationMenu()->isVisible(); }));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_F10);
    ASSERT_TRUE(test::waitUntil([&] { return window.applicationMenu()->isVisible(); }));
    QTest::keyClick(window.applicationMenu(), Qt::Key_Escape);
    QTest::keyClick(window.menuBar(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !window.applicationMenu()->isVisible(); }));
}

// Start at Login is one switch in three places: the tray menu, the window's menu and the editor.
TEST(AccessibilityTest, StartAtLoginIsInTheWindowsMenuAndTheEditor)
{
    test::WindowsUnderTest windows;
    ASSERT_TRUE(windows.saved);
    LoginItem &loginItem = windows.model->loginItem();
    ASSERT_FALSE(loginItem.isEnabled());
    QAction *inMenu = windows.window->startAtLoginAction();
    ASSERT_TRUE(windows.window->applicationMenu()->actions().contains(inMenu));
    EXPECT_EQ(inMenu->text(), u"Start at Login"_s);
    inMenu->trigger();
    EXPECT_TRUE(loginItem.isEnabled());
    EXPECT_TRUE(inMenu->isChecked());

    windows.window->open();
    windows.model->setShowConfigEditor(true);
    QWidget *editor = test::shownSheet<ConfigEditorView>(*windows.window);
    ASSERT_NE(editor, nullptr);
    auto *box = editor->findChild<QCheckBox *>(QStringLiteral("startAtLogin"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    // Changed elsewhere while the editor is open, it follows.
    loginItem.setEnabled(false);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(inMenu->isChecked());
    // Saved with the editor, not before.
    box->click();
    EXPECT_FALSE(loginItem.isEnabled());
    editor->findChild<QPushButton *>(QStringLiteral("save"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isVisible(); }));
    EXPECT_TRUE(loginItem.isEnabled());
    EXPECT_TRUE(inMenu->isChecked());
    // Cancel leaves it.
    windows.model->setShowConfigEditor(true);
    editor = test::shownSheet<ConfigEditorView>(*windows.window);
    ASSERT_NE(editor, nullptr);
    box = editor->findChild<QCheckBox *>(QStringLiteral("startAtLogin"));
    box->click();
    editor->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    EXPECT_TRUE(loginItem.isEnabled());
    // Opened again, the box shows the switch, not the tick that was cancelled.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isVisible(); }));
    windows.model->setShowConfigEditor(true);
    editor = test::shownSheet<ConfigEditorView>(*windows.window);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->findChild<QCheckBox *>(QStringLiteral("startAtLogin"))->isChecked());
}

} // namespace
