#include "FakeServices.h"
#include "SampleCertificates.h"
#include "TestSupport.h"
#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "ui/AboutPanel.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/ScreenFit.h"
#include "ui/SetupView.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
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
public:
    void SetUp() override
    {
        ASSERT_TRUE(fake.dir.isValid());
        test::writeScript(fake.path("sstpc"), QStringLiteral("exec sleep 30"));
        model = std::make_unique<AppModel>(fake.services());
        model->setup().setShowSetup(false);
        ASSERT_TRUE(model->saveConfig("vpn.example.com", "alice", "secret", fake.path("sstpc")).ok());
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

// `shown` with its frame lies inside its screen's available area, and so does every button it
// shows: a window cut down to the screen must not cut off its own buttons.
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

QWidget *shownDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == name)
            return widget;
    return nullptr;
}

template <typename Sheet> QWidget *shownSheet(const StatusWindow &window)
{
    for (Sheet *sheet : window.findChildren<Sheet *>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

CertificateReview changedCertificate()
{
    namespace certs = test::certificates;
    CertificateReview review;
    review.server = ServerAddress{QStringLiteral("vpn.example.com"), 443};
    review.chain = {certs::load(certs::leafPem), certs::load(certs::caPem)};
    review.problems = {QStringLiteral("it is signed by an authority this system does not know"),
                       QStringLiteral("it is not valid for vpn.example.com")};
    review.previous = certs::load(certs::oldPem);
    return review;
}

// Every window and sheet Zelvo opens, as the user opens it over the status window.
struct WindowCase
{
    const char *name;
    std::function<QWidget *(ScreenFitTest &)> open;
};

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

TEST_F(ScreenFitTest, EveryWindowStaysInsideTheScreen)
{
    PasswordPromptDialog prompt(window.get());
    const WindowCase cases[] = {
        {"status", [](ScreenFitTest &t) -> QWidget * { return t.window.get(); }},
        {"status with the log",
         [](ScreenFitTest &t) -> QWidget * {
             t.window->view()->toggleLog();
             return t.window.get();
         }},
        {"settings editor",
         [](ScreenFitTest &t) {
             t.model->setShowConfigEditor(true);
             return shownSheet<ConfigEditorView>(*t.window);
         }},
        {"administrator password",
         [](ScreenFitTest &t) {
             t.model->vpn().setNeedsAdminPassword(true);
             return shownSheet<AdminPasswordSheet>(*t.window);
         }},
        {"certificate trust",
         [](ScreenFitTest &t) {
             t.model->vpn().setCertificateReview(changedCertificate());
             return shownSheet<CertificateTrustSheet>(*t.window);
         }},
        {"components",
         [](ScreenFitTest &t) {
             t.model->setup().setShowSetup(true);
             return shownSheet<SetupView>(*t.window);
         }},
        {"About",
         [](ScreenFitTest &t) {
             AboutPanel::show(t.window.get());
             return shownDialog(QLatin1String(AboutPanel::objectName));
         }},
        {"password prompt",
         [&prompt](ScreenFitTest &) {
             prompt.ask(QStringLiteral("open the VPN connection config"), QStringLiteral("alice"),
                        [](std::optional<QString>, PasswordPrompt::Decide) {});
             return shownDialog(QStringLiteral("passwordPrompt"));
         }},
    };
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const WindowCase &row : cases) {
        SCOPED_TRACE(row.name);
        QWidget *shown = row.open(*this);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        test::spin(300);
        EXPECT_TRUE(fitsTheScreen(shown));
        if (shown != window.get())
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
