#include "FakeServices.h"
#include "TestSupport.h"
#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "ui/ScreenFit.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// A small screen at twice the scale: 1280 by 900 pixels, 640 by 450 logical. The offscreen
// platform reads its screens from a file, and the scale is fixed before the application starts,
// so this binary has its own main.

namespace {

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

TEST_F(ScreenFitTest, ShowLogStaysInsideASmallScaledScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(640, 450));
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    test::spin(100);
    EXPECT_TRUE(inside());

    // The log pane asks for 720 by 620 and more; the window takes what the screen has, and
    // growing down past the screen's edge it moves up.
    window->move(0, 200);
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

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("screens.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 2;
        out.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 900,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
