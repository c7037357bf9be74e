#include "FrameFixture.h"
#include "TestSupport.h"
#include "WindowCases.h"
#include "ui/StatusWindow.h"
#include "ui/ZelvoApp.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

// Zelvo's windows on a Wayland compositor. check_wayland.sh runs this inside its headless weston,
// whose scene graph (weston-debug) lists the windows on its screen. Qt writes a warning when a
// program asks for what Wayland does not allow, so every warning is a failure here.

namespace {

QStringList warnings;
QtMessageHandler passOn = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings.append(message);
    passOn(type, context, message);
}

::testing::AssertionResult noWarnings()
{
    if (warnings.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "Qt warned: " << warnings.join(QStringLiteral(" | ")).toStdString();
}

struct OnScreen
{
    QString title;
    QRect frame;
};

struct Screen
{
    QRect output;
    QList<OnScreen> windows; // this process's top-level windows that the compositor shows
};

// "Output 0 (headless):" / "position: (0, 0) -> (1280, 900)", and for each window
// "View 0 (role xdg_toplevel, PID 123, surface ID 7, top-level window 'Title' of app, 0x…):" /
// "position: (379, 493) -> (831, 756)".
Screen screen()
{
    QProcess debug;
    debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
    debug.waitForFinished(5000);
    const QStringList lines = QString::fromUtf8(debug.readAllStandardOutput()).split(u'\n');
    static const QRegularExpression position(
        QStringLiteral(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
    const QRegularExpression view(QStringLiteral("role xdg_toplevel, PID %1, .*top-level window '(.*)' of ")
                                      .arg(QCoreApplication::applicationPid()));
    auto rect = [&](qsizetype at) {
        const QRegularExpressionMatch m =
            at < lines.size() ? position.match(lines[at]) : QRegularExpressionMatch();
        return m.hasMatch() ? QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                                    QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1))
                            : QRect();
    };
    Screen shown;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (shown.output.isNull() && lines[i].startsWith(QLatin1String("Output 0")))
            shown.output = rect(i + 1);
        if (const QRegularExpressionMatch m = view.match(lines[i]); m.hasMatch())
            shown.windows.append({m.captured(1), rect(i + 1)});
    }
    return shown;
}

// Waits until the compositor shows `count` windows of this process and says whether each fits its
// screen. Where a window is placed is the compositor's affair on Wayland, and weston leaves one
// that grows where it was, so only the size is the program's to keep.
::testing::AssertionResult showsFitting(qsizetype count)
{
    Screen shown;
    test::waitUntil(
        [&] {
            shown = screen();
            return shown.windows.size() == count;
        },
        5000);
    if (shown.windows.size() != count)
        return ::testing::AssertionFailure()
               << "weston shows " << shown.windows.size() << " windows, not " << count;
    for (const OnScreen &window : shown.windows)
        if (window.frame.width() > shown.output.width() || window.frame.height() > shown.output.height())
            return ::testing::AssertionFailure()
                   << "'" << window.title.toStdString() << "' is " << window.frame.width() << "x"
                   << window.frame.height() << ", larger than the screen";
    return ::testing::AssertionSuccess();
}

TEST(WaylandWindows, EveryWindowAppearsAndFitsTheScreenWithoutAWarning)
{
    test::WindowsUnderTest windows;
    ASSERT_TRUE(windows.saved);
    warnings.clear();
    windows.window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window.get()));
    EXPECT_TRUE(showsFitting(1));
    for (const test::WindowCase &row : test::windowCases()) {
        SCOPED_TRACE(row.name);
        QWidget *shown = row.open(windows);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        const bool over = shown != windows.window.get();
        EXPECT_TRUE(showsFitting(over ? 2 : 1));
        if (over)
            shown->close();
        EXPECT_TRUE(showsFitting(1));
    }
    EXPECT_TRUE(noWarnings());
}

class WaylandAppTest : public test::FrameFixture
{
};

TEST_F(WaylandAppTest, WithoutATrayTheWindowMinimisesAndASecondStartHandsOverItsToken)
{
    // The real activation, with the token as Wayland takes it.
    adjustOptions = [](ZelvoApp::Options &options) { options.activateWithToken = {}; };
    ZelvoApp &zelvo = make(false, false);
    // The fake machine lacks components; their sheet is another test's.
    zelvo.model().setup().setShowSetup(false);
    warnings.clear();
    zelvo.start();
    StatusWindow &window = zelvo.statusWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(showsFitting(1));

    // Closed, it leaves the screen for the taskbar, and a note says why.
    window.close();
    ASSERT_TRUE(test::waitUntil([&] { return window.isMinimized(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(test::shownDialog(QStringLiteral("noTrayNote"))));
    EXPECT_TRUE(showsFitting(1));
    EXPECT_EQ(screen().windows.value(0).title, u"No tray was found");
    test::shownDialog(QStringLiteral("noTrayNote"))->close();
    EXPECT_TRUE(showsFitting(0));

    // What a compositor without xdg-activation makes of the token is its own affair; nothing
    // started later inherits it.
    zelvo.reopen("zelvo-second-start");
    test::spin(300);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty());
    EXPECT_TRUE(noWarnings());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::puts("SKIP: no Wayland compositor (WAYLAND_DISPLAY); check_wayland.sh starts one");
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    passOn = qInstallMessageHandler(record);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
