#include "FakeServices.h"
#include "TestSupport.h"
#include "WindowCases.h"
#include "app/AppModel.h"
#include "app/Translations.h"
#include "components/SetupChecker.h"
#include "ui/ScreenFit.h"
#include "ui/SharedActions.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

// A small laptop screen, 1280 by 800 pixels, at the scale given on the command line (--scale=2
// makes it 640 by 400 logical). The offscreen platform reads its screens from a file, and the scale is
// fixed before the application starts, so this binary has its own main. With --display it runs on
// the X server in DISPLAY instead, whose screen and window manager check_window_fit.sh sets up;
// --language=de shows the windows in German.

namespace {

int scaleFactor = 2;
bool onDisplay = false;

class ScreenFitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.dir.isValid());
        test::writeScript(fake.path(u"sstpc"_s), QStringLiteral("exec sleep 30"));
        model = std::make_unique<AppModel>(fake.services());
        model->setup().setShowSetup(false);
        ASSERT_TRUE(
            test::saveConfig(*model, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, fake.path(u"sstpc"_s))
                .ok());
        actions = std::make_unique<SharedActions>(*model, MenuActions{[this] { window->open(); }, {}, {}});
        window = std::make_unique<StatusWindow>(*model, *actions);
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
    std::unique_ptr<SharedActions> actions; // outlives the window, which holds some of them
    std::unique_ptr<StatusWindow> window;
};

// `shown` with its frame lies inside its screen's available area, and a window cut down to the
// screen cuts neither its content nor its buttons.
::testing::AssertionResult fitsTheScreen(const QWidget *shown)
{
    const QRect available = shown->screen()->availableGeometry();
    // A frame the window manager has not told of (or, in a passing state, told as empty) counts
    // as the window itself.
    const QRect frame = shown->frameGeometry().isEmpty() ? shown->geometry() : shown->frameGeometry();
    if (!available.contains(frame))
        return ::testing::AssertionFailure()
               << "window " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
               << " on " << available.width() << "x" << available.height() << "+" << available.x() << "+"
               << available.y() << ", its layout asks for at least "
               << (shown->layout() ? shown->layout()->totalMinimumSize().height() : 0) << " high";
    // A part that scrolls needs only its least height.
    const QList<QScrollArea *> scrolled = shown->findChildren<QScrollArea *>();
    const bool scrolls = std::any_of(scrolled.begin(), scrolled.end(),
                                     [shown](const QScrollArea *area) { return area->isVisibleTo(shown); });
    // ...and scrolls only where the screen is too low for all of it (less a few pixels the narrowed
    // gaps lose to rounding).
    for (const QScrollArea *area : scrolled)
        if (area->isVisibleTo(shown) && area->verticalScrollBar()->maximum() > 0 &&
            shown->height() < ScreenFit::room(shown).height() - 4)
            return ::testing::AssertionFailure()
                   << area->objectName().toStdString() << " scrolls in a window " << shown->height()
                   << " high, which has room for " << ScreenFit::room(shown).height();
    if (const QLayout *layout = shown->layout()) {
        const int needed = layout->hasHeightForWidth() && !scrolls
                               ? layout->totalHeightForWidth(shown->width())
                               : layout->totalMinimumSize().height();
        if (needed > shown->height())
            return ::testing::AssertionFailure() << "its content needs " << needed << " of its "
                                                 << shown->width() << "x" << shown->height();
    }
    // Every text is whole: inside the window and each part around it, and as wide and tall as it
    // needs, wrapped where it wraps.
    for (const QWidget *part : shown->findChildren<QWidget *>()) {
        const auto *label = qobject_cast<const QLabel *>(part);
        const auto *button = qobject_cast<const QAbstractButton *>(part);
        if ((!label && !button) || !part->isVisibleTo(shown) || part->window() != shown)
            continue;
        // A form's hidden row keeps its widgets, with no room; a part squeezed to nothing is the
        // content check's above.
        if (part->height() == 0)
            continue;
        const QString text = label ? label->text() : button->text();
        const std::string name = (part->objectName() + u' ' + u'"' + text + u'"').toStdString();
        for (const QWidget *around = part; around != shown; around = around->parentWidget()) {
            // What a scroll area holds is there to scroll to; the area itself is inside the window.
            if (const auto *area = qobject_cast<const QScrollArea *>(around->parentWidget()->parentWidget());
                area && around->parentWidget() == area->viewport()) {
                around = area;
                if (around == shown)
                    break;
            }
            const QRect at(around->mapTo(around->parentWidget(), QPoint(0, 0)), around->size());
            if (!around->parentWidget()->rect().contains(at))
                return ::testing::AssertionFailure()
                       << name << ": " << around->metaObject()->className() << " at " << at.x() << ","
                       << at.y() << " " << at.width() << "x" << at.height() << " lies outside its "
                       << around->parentWidget()->width() << "x" << around->parentWidget()->height();
        }
        if (text.isEmpty() || (label && !label->pixmap().isNull()))
            continue;
        const bool wraps = label && label->wordWrap();
        const int neededHeight = wraps ? label->heightForWidth(label->width()) : part->sizeHint().height();
        const int neededWidth = wraps ? part->minimumSizeHint().width() : part->sizeHint().width();
        if (part->width() < neededWidth || part->height() < neededHeight)
            return ::testing::AssertionFailure()
                   << name << " is cut: " << part->width() << "x" << part->height() << " of the "
                   << neededWidth << "x" << neededHeight << " it needs";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ScreenFitTest, ShowLogStaysInsideASmallScaledScreen)
{
    if (!onDisplay) {
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(),
                  QSize(1280, 800) / scaleFactor);
    }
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

// Whether a window manager has put a frame around `window`.
bool framed(const QWidget *window)
{
    return window->frameGeometry() != window->geometry();
}

// Moves the window's frame to `corner` as the user's drag does: by the window manager, which the
// window's own position requests have no part in. Without one, as the window itself would.
void moveAsTheUser(QWidget *window, QPoint corner)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !framed(window)) {
        window->move(corner);
        return;
    }
    const char name[] = "_NET_MOVERESIZE_WINDOW";
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    ASSERT_NE(reply, nullptr);
    const QPoint native = corner * window->devicePixelRatio();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = reply->atom;
    std::free(reply);
    // North-west gravity (the frame's corner), x and y given, from a pager: the user's own tool.
    event.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
    event.data.data32[1] = uint32_t(native.x());
    event.data.data32[2] = uint32_t(native.y());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

TEST_F(ScreenFitTest, TheFirstShowIsLeftToTheWindowManagerAndAReopenedWindowIsWhereItWas)
{
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Before its frame is there, a position of its own would put the frame's title bar under a
    // panel at the screen's top: the window manager places it, below any panel.
    EXPECT_FALSE(window->testAttribute(Qt::WA_Moved));
    if (onDisplay && test::waitUntil([&] { return framed(window.get()); }, 5000)) {
        test::spin(300);
        EXPECT_FALSE(window->testAttribute(Qt::WA_Moved));
        EXPECT_TRUE(inside());
        // For people to look at: the whole screen, panel and frame included.
        if (const QByteArray path = qgetenv("ZELVO_TEST_SCREENSHOT"); !path.isEmpty()) {
            EXPECT_TRUE(window->screen()->grabWindow(0).save(QFile::decodeName(path)));
        }
    }

    // Moved by the user, closed and opened again, it is where it was.
    const QRect available = window->screen()->availableGeometry();
    const QSize room = available.size() - window->frameGeometry().size();
    const QPoint there = available.topLeft() + QPoint(room.width() / 3, room.height() / 4);
    moveAsTheUser(window.get(), there);
    ASSERT_TRUE(test::waitUntil([&] { return window->frameGeometry().topLeft() == there; }, 5000))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    window->close();
    test::spin(200);
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(test::waitUntil([&] { return window->frameGeometry().topLeft() == there; }, 5000))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " not " << there.x() << ","
        << there.y();
    test::spin(300);
    EXPECT_EQ(window->frameGeometry().topLeft(), there);
}

TEST(ScreenFit, EveryWindowStaysInsideTheScreen)
{
    test::WindowsUnderTest windows;
    test::forEachWindowCase(windows, [](QWidget *shown) {
        test::spin(300);
        // A window that grows is brought back inside once the window manager has answered.
        test::waitUntil([shown] { return bool(fitsTheScreen(shown)); }, 3000);
        EXPECT_TRUE(fitsTheScreen(shown));
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // --scale=N: the scale factor for this run; --display: the X server's screen, not the
    // offscreen one; --language=L: the windows in that language. The rest goes to GoogleTest.
    QByteArray scale = "2";
    QString language;
    for (int i = 1; i < argc;) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--scale=")) {
            scale = arg.sliced(8);
            scaleFactor = scale.toInt();
        } else if (arg == "--display") {
            onDisplay = true;
        } else if (arg.startsWith("--language=")) {
            language = QString::fromLatin1(arg.sliced(11));
        } else {
            ++i;
            continue;
        }
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
    }
    QTemporaryDir config;
    if (onDisplay) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        const QString file = config.filePath(QStringLiteral("screens.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 2;
        out.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 800,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        out.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file));
    }
    qputenv("QT_SCALE_FACTOR", scale);
    QApplication app(argc, argv);
    const Translations translations(language.isEmpty() ? QLocale::c() : QLocale(language));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
