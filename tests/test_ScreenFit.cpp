#include "FakeServices.h"
#include "TestSupport.h"
#include "WindowCases.h"
#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// A small laptop screen, 1280 by 800 pixels, at the scale given on the command line (--scale=2
// makes it 640 by 400 logical). The offscreen platform reads its screens from a file, and the scale is
// fixed before the application starts, so this binary has its own main.

namespace {

int scaleFactor = 2;

class ScreenFitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.dir.isValid());
        test::writeScript(fake.path("sstpc"), QStringLiteral("exec sleep 30"));
        model = std::make_unique<AppModel>(fake.services());
        model->setup().setShowSetup(false);
        ASSERT_TRUE(test::saveConfig(*model, "vpn.example.com", "alice", "secret", fake.path("sstpc")).ok());
        window = std::make_unique<StatusWindow>(*model, [] {});
    }

    // The window with its frame lies inside the screen's available area.
    ::testing::AssertionResult inside() const
    {
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (available.contains(frame))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "window " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
               << " on " << available.width() << "x" << available.height() << "+" << available.x() << "+"
               << available.y() << ", content minimum " << window->view()->minimumWidth() << "x"
               << window->view()->minimumHeight();
    }

    test::FakeServices fake;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<StatusWindow> window;
};

// `shown` with its frame lies inside its screen's available area, and a window cut down to the
// screen cuts neither its content nor its buttons.
::testing::AssertionResult fitsTheScreen(const QWidget *shown)
{
    const QRect available = shown->screen()->availableGeometry();
    const QRect frame = shown->frameGeometry();
    if (!available.contains(frame))
        return ::testing::AssertionFailure()
               << "window " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
               << " on " << available.width() << "x" << available.height() << "+" << available.x() << "+"
               << available.y() << ", its layout asks for at least "
               << (shown->layout() ? shown->layout()->totalMinimumSize().height() : 0) << " high";
    if (const QLayout *layout = shown->layout()) {
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(shown->width())
                                                       : layout->totalMinimumSize().height();
        if (needed > shown->height())
            return ::testing::AssertionFailure() << "its content needs " << needed << " of its "
                                                 << shown->width() << "x" << shown->height();
    }
    for (const QAbstractButton *button : shown->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(shown) || button->window() != shown)
            continue;
        const QRect at(button->mapTo(shown, QPoint(0, 0)), button->size());
        if (!shown->rect().contains(at))
            return ::testing::AssertionFailure()
                   << "button \"" << button->text().toStdString() << "\" at " << at.x() << "," << at.y()
                   << " lies outside the window's " << shown->width() << "x" << shown->height();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ScreenFitTest, ShowLogStaysInsideASmallScaledScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1280, 800) / scaleFactor);
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    test::spin(100);
    EXPECT_TRUE(inside());

    // The log pane asks for 720 by 620 and more; the window takes what the screen has, and
    // growing down past the screen's edge it moves up.
    window->move(0, 150);
    test::spin(50);
    EXPECT_TRUE(inside());
    window->view()->toggleLog();
    test::spin(300);
    EXPECT_TRUE(inside());
    EXPECT_GT(window->height(), 300);

    // Nor can the user make it larger.
    window->resize(2000, 2000);
    test::spin(50);
    EXPECT_TRUE(inside());

    // Hiding the log again lets it shrink to its compact size.
    window->view()->toggleLog();
    test::spin(300);
    EXPECT_TRUE(inside());
    EXPECT_LT(window->height(), 300);
}

TEST(ScreenFit, EveryWindowStaysInsideTheScreen)
{
    test::WindowsUnderTest windows;
    ASSERT_TRUE(windows.saved);
    windows.window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window.get()));
    for (const test::WindowCase &row : test::windowCases()) {
        SCOPED_TRACE(row.name);
        QWidget *shown = row.open(windows);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        test::spin(300);
        EXPECT_TRUE(fitsTheScreen(shown));
        if (shown != windows.window.get())
            shown->close();
        test::spin(50);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // --scale=N: the scale factor for this run; the rest goes to GoogleTest.
    QByteArray scale = "2";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0) {
            scale = argv[i] + 8;
            scaleFactor = scale.toInt();
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            break;
        }
    }
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("screens.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 2;
        out.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file));
    qputenv("QT_SCALE_FACTOR", scale);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
