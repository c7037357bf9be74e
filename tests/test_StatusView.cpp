#include "ui/StatusView.h"

#include "FakeServices.h"
#include "Palettes.h"
#include "ReconnectFakes.h"
#include "SampleCertificates.h"
#include "TestSupport.h"
#include "VPNControllerFixture.h"
#include "app/AppDelegate.h"
#include "app/AppModel.h"
#include "app/CommandLine.h"
#include "app/Reconnector.h"
#include "app/RemoteControl.h"
#include "components/SetupChecker.h"
#include "platform/ProcessTable.h"
#include "tunnel/OutcomeHistory.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/LogTextView.h"
#include "ui/SetupView.h"
#include "ui/StatusCard.h"
#include "ui/Style.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

using State = VPNController::State;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

class StatusViewTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        view.reset();
        model.reset();
        QApplication::setPalette(savedPalette);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The fake tunnel client the configured connection runs.
    void client(const QString &body) { test::writeScript(path(u"sstpc"_s), body); }

    AppModel &makeModel()
    {
        model = std::make_unique<AppModel>(fake.services());
        // The temporary root has none of the components; most cases are about the window itself.
        model->setup().setShowSetup(false);
        return *model;
    }

    AppModel &configuredModel(const QString &server = u"vpn.example.com"_s)
    {
        if (!QFile::exists(path(u"sstpc"_s)))
            client(u"exec sleep 30"_s);
        AppModel &created = model ? *model : makeModel();
        EXPECT_TRUE(test::saveConfig(created, server, u"alice"_s, u"secret"_s, path(u"sstpc"_s)).ok());
        return created;
    }

    StatusView &show()
    {
        view = std::make_unique<StatusView>(*model);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(test::waitUntil([this] { return view->hostWindow() != nullptr; }));
        return *view;
    }

    template <typename T = QLabel> T *find(const char *name) const
    {
        T *child = view->findChild<T *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString text(const char *name) const { return find(name)->text(); }
    bool shown(const char *name) const { return find<QWidget>(name)->isVisible(); }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }

    QColor tone(zelvo::Tone t) const { return QColor(zelvo::stateDotColor(t, view->palette()).rgb()); }
    QColor textTone(zelvo::Tone t) const { return zelvo::toneTextColor(t, view->palette()); }

    QColor dotColor() const
    {
        QWidget *dot = find<QWidget>("stateDot");
        return QColor(
            dot->grab().toImage().pixel(QPoint(dot->width(), dot->height()) * dot->devicePixelRatio() / 2));
    }

    void waitForState(State state)
    {
        ASSERT_TRUE(test::waitUntil([&] { return model->vpn().state() == state; }))
            << int(model->vpn().state()) << model->vpn().log().toStdString();
        QCoreApplication::processEvents();
    }

    // Waits for the content to reach a size, read anew each time: measurements settle meanwhile.
    bool waitForContentSize(const std::function<QSize()> &size)
    {
        const bool reached = test::waitUntil([&] { return view->size() == size(); }, 5000);
        if (!reached)
            ADD_FAILURE() << "content " << view->width() << "x" << view->height() << ", wanted "
                          << size().width() << "x" << size().height() << ", minimum " << view->minimumWidth()
                          << "x" << view->minimumHeight();
        return reached;
    }
    bool waitForContentSize(QSize size)
    {
        return waitForContentSize([size] { return size; });
    }
    // The compact fit: the measured width, and the top section with the padding under it.
    bool waitForCompactFit()
    {
        return waitForContentSize(
            [this] { return QSize(view->sizing().compactWidth(), view->sizing().buttonsBottom() + 16); });
    }

    test::FakeServices fake;
    QTemporaryDir &dir = fake.dir;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<StatusView> view;
    const QPalette savedPalette = QApplication::palette();
};

TEST(StatusViewDurationTest, HoursMinutesSeconds)
{
    const QDateTime from = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    struct Case
    {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "00:00:00"},     {3'661'000, "01:01:01"}, {360'000'000, "100:00:00"}, {-5'000, "00:00:00"},
        {1'999, "00:00:01"}, {-999, "00:00:00"},      {59'999, "00:00:59"},       {60'000, "00:01:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatusView::duration(from, from.addMSecs(c.ms)), QLatin1String(c.text)) << c.ms;
}

TEST_F(StatusViewTest, UnconfiguredCard)
{
    makeModel();
    show();
    EXPECT_EQ(text("stateTitle"), u"Disconnected"_s);
    EXPECT_EQ(dotColor(), tone(zelvo::Tone::neutral));
    EXPECT_FALSE(shown("duration"));
    EXPECT_EQ(text("serverLabel"), u"Server"_s);
    EXPECT_EQ(text("serverValue"), u"—"_s);
    EXPECT_EQ(text("usernameLabel"), u"Username"_s);
    EXPECT_EQ(text("usernameValue"), u"—"_s);
    EXPECT_FALSE(shown("lastResultLabel"));
    EXPECT_FALSE(shown("lastResultValue"));
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(text("message"), u"No connection configured yet. Click Edit Config."_s);
}

TEST_F(StatusViewTest, ConfiguredCardShowsValuesUnchanged)
{
    configuredModel(u" vpn.example.com:4433"_s);
    show();
    // The settings are saved trimmed; what is saved shows as it is.
    EXPECT_EQ(text("serverValue"), u"vpn.example.com:4433"_s);
    EXPECT_EQ(text("usernameValue"), u"alice"_s);
    EXPECT_FALSE(shown("message"));
    // The values can be selected and copied.
    EXPECT_TRUE(find("serverValue")->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(StatusViewTest, ConfigErrorShowsInRed)
{
    // A sealed password whose key is not in the key store cannot be opened.
    {
        ConnectionConfig record{u"vpn.example.com"_s, u"alice"_s,
                                u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="_s, u"/bin/true"_s};
        ASSERT_TRUE(ConfigStore::save(record, fake.paths()).ok());
    }
    makeModel();
    show();
    EXPECT_FALSE(shown("message"));
    model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return model->configError().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(text("message"), *model->configError());
    EXPECT_EQ(find("message")->palette().color(QPalette::WindowText), textTone(zelvo::Tone::critical));
}

TEST_F(StatusViewTest, ASettingsFileThatCannotBeReadIsSaidInRedUntilASaveReplacesIt)
{
    ASSERT_TRUE(QDir().mkpath(ConfigStore::filePath(fake.paths())));
    makeModel();
    show();
    EXPECT_EQ(text("serverValue"), u"—"_s);
    EXPECT_EQ(text("message"), u"The settings file cannot be read: it is a folder\nEdit Config to enter the "
                               "settings again; the file is kept beside the new one."_s);
    EXPECT_EQ(find("message")->palette().color(QPalette::WindowText), textTone(zelvo::Tone::critical));

    ASSERT_TRUE(test::saveConfig(*model, u"vpn.example.com"_s, u"alice"_s, u""_s, path(u"sstpc"_s)).ok());
    QCoreApplication::processEvents();
    EXPECT_EQ(text("serverValue"), u"vpn.example.com"_s);
    EXPECT_FALSE(text("message").startsWith(u"The settings file cannot be read"_s));
}

TEST_F(StatusViewTest, WhileTheKeyringIsAskedTheWindowPaintsAndItsButtonsWait)
{
    configuredModel();
    // A new run: the password is sealed on disk, and opening it waits for the keyring.
    model.reset();
    Gate unlockPrompt;
    fake.keys->beforeFind = [&] { unlockPrompt.wait(); };
    makeModel();
    show();
    button("connectButton")->click();
    ASSERT_TRUE(test::waitUntil([&] { return unlockPrompt.waiting() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(button("connectButton")->isEnabled());
    EXPECT_FALSE(button("editConfigButton")->isEnabled());
    EXPECT_EQ(text("message"), u"Waiting for the keyring…");

    // The window still paints.
    PaintCounter paints(find<QWidget>("stateTitle"));
    find<QWidget>("stateTitle")->update();
    EXPECT_TRUE(test::waitUntil([&] { return paints.count > 0; }));
    EXPECT_EQ(unlockPrompt.waiting(), 1);

    unlockPrompt.open();
    waitForState(State::connecting);
    EXPECT_TRUE(button("connectButton")->isEnabled());
    EXPECT_EQ(button("connectButton")->text(), u"&Disconnect");
    EXPECT_NE(text("message"), u"Waiting for the keyring…");
    model->vpn().disconnect();
    waitForState(State::disconnected);
}

// A keyboard user's Return and keypad Enter press the focused button, as Space does; a screen
// reader finds a name for the dot and the log.
TEST_F(StatusViewTest, ReturnAndEnterPressTheFocusedButton)
{
    configuredModel();
    show();
    EXPECT_EQ(find<QWidget>("stateDot")->accessibleName(), u"Disconnected"_s);
    EXPECT_EQ(find<QWidget>("log")->accessibleName(), u"Log"_s);
    int logToggles = 0;
    QObject::connect(button("logButton"), &QPushButton::clicked, [&] { ++logToggles; });
    button("logButton")->setFocus();
    QTest::keyClick(button("logButton"), Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return logToggles == 1; }));
    QTest::keyClick(button("logButton"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(test::waitUntil([&] { return logToggles == 2; }));
    // With a modifier it is another key.
    QTest::keyClick(button("logButton"), Qt::Key_Return, Qt::ControlModifier);
    test::spin(300);
    EXPECT_EQ(logToggles, 2);

    button("connectButton")->setFocus();
    QTest::keyClick(button("connectButton"), Qt::Key_Return);
    waitForState(State::connecting);
    model->vpn().disconnect();
    waitForState(State::disconnected);
}

// One run of the fake client through every state, with what the card and buttons show in each.
TEST_F(StatusViewTest, CardAndButtonsFollowTheConnection)
{
    // Connects after the launch, keeps running until told to stop, then takes a while to end.
    client(u"trap 'sleep 0.5; exit 0' TERM\n"
           "while [ ! -e '"_s +
           path(u"go"_s) +
           u"' ]; do sleep 0.05; done\n"
           "echo 'local  IP address 10.0.0.17'\n"
           "while :; do sleep 0.05; done"_s);
    configuredModel();
    show();
    QPushButton *connect = button("connectButton");
    QPushButton *edit = button("editConfigButton");

    EXPECT_EQ(connect->text(), u"&Connect"_s);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_EQ(connect->toolTip(), u"Connect / Disconnect (Ctrl+K)"_s);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->text(), u"&Edit Config"_s);
    EXPECT_EQ(edit->toolTip(), u"Edit connection settings (Ctrl+E)"_s);
    EXPECT_FALSE(connect->icon().isNull());
    EXPECT_EQ(connect->property("symbol").toString(), u"power"_s);
    EXPECT_FALSE(edit->icon().isNull());

    QTest::mouseClick(connect, Qt::LeftButton);
    waitForState(State::connecting);
    EXPECT_EQ(text("stateTitle"), u"Connecting…"_s);
    EXPECT_EQ(dotColor(), tone(zelvo::Tone::caution));
    EXPECT_EQ(connect->text(), u"&Disconnect"_s);
    EXPECT_EQ(connect->property("symbol").toString(), u"stop.circle"_s);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), u"Disconnect to edit the config"_s);
    EXPECT_FALSE(shown("duration"));

    QFile(path(u"go"_s)).open(QIODevice::WriteOnly);
    waitForState(State::connected);
    EXPECT_EQ(text("stateTitle"), u"Connected"_s);
    EXPECT_EQ(dotColor(), tone(zelvo::Tone::positive));
    EXPECT_TRUE(shown("duration"));
    EXPECT_EQ(text("duration"),
              StatusView::duration(*model->vpn().connectedSince(), QDateTime::currentDateTime()));
    // The label moves on with the whole seconds.
    EXPECT_TRUE(test::waitUntil([this] { return text("duration") == u"00:00:01"_s; }, 5000))
        << text("duration").toStdString();

    QTest::mouseClick(connect, Qt::LeftButton);
    waitForState(State::disconnecting);
    EXPECT_EQ(text("stateTitle"), u"Disconnecting…"_s);
    EXPECT_EQ(dotColor(), tone(zelvo::Tone::caution));
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_FALSE(edit->isEnabled());

    waitForState(State::disconnected);
    EXPECT_EQ(connect->text(), u"&Connect"_s);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(shown("duration"));
    // Without a connection nothing keeps the application awake.
    for (const QTimer *timer : view->findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
}

// What a person sees under a dark theme, whether it was there at the start or came later: every
// text of the card reads on the card.
TEST_F(StatusViewTest, DarkThemeCardTextReadsOnTheCard)
{
    makeModel();
    for (const bool switchedLater : {false, true}) {
        SCOPED_TRACE(switchedLater ? "theme changed while shown" : "theme there at the start");
        QApplication::setPalette(switchedLater ? savedPalette : test::darkPalette());
        show();
        if (switchedLater)
            QApplication::setPalette(test::darkPalette());
        QCoreApplication::processEvents();

        auto *card = view->findChild<StatusCard *>();
        ASSERT_NE(card, nullptr);
        const QImage drawn = card->grab().toImage();
        const QColor fill = drawn.pixelColor(QPoint(4, card->height() / 2) * card->devicePixelRatio());
        EXPECT_LT(fill.lightness(), 80);
        int checked = 0;
        for (const QLabel *label : card->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            const QColor text = label->palette().color(label->foregroundRole());
            EXPECT_GT(test::contrast(text, fill), 3.0)
                << label->objectName().toStdString() << " " << text.name().toStdString() << " on "
                << fill.name().toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 6); // title, two labels with their values, and the message
        view.reset();
    }
}

// What is drawn, measured in pixels, in the desktop's light palette and in a dark one: the white
// on Connect and Disconnect, the red of a failure, the dimmed labels and the duration read as text
// does (4.5:1), and the state dot stands out from the card (3:1).
TEST_F(StatusViewTest, TextAndTheStateDotKeepTheirContrastInLightAndDarkPalettes)
{
    // Fails against a closed port until "up" is there; then connects once "go" is there too.
    client(u"trap 'exit 0' TERM\n"
           "if [ ! -e '"_s +
           path(u"up"_s) +
           u"' ]; then\n"
           "  echo 'Dec 21 07:58:32 sstpc[7]: Connected to 127.0.0.1'\n"
           "  echo 'Dec 21 07:58:32 sstpc[7]: Unrecoverable socket error, 5'\n"
           "  exit 255\n"
           "fi\n"
           "while [ ! -e '"_s +
           path(u"go"_s) +
           u"' ]; do sleep 0.02; done\n"
           "echo 'local  IP address 10.0.0.2'\n"
           "while :; do sleep 0.05; done"_s);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QFile::remove(path(u"up"_s));
        QFile::remove(path(u"go"_s));
        QApplication::setPalette(dark ? test::darkPalette() : savedPalette);
        configuredModel();
        show();
        auto measure = [this](const char *name, double needed) {
            QWidget *widget = find<QWidget>(name);
            ASSERT_TRUE(widget->isVisible()) << name;
            const qreal ratio = view->devicePixelRatio();
            // The dot with some card around it; a button without its frame and focus ring.
            QRect area(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
            if (qobject_cast<QPushButton *>(widget))
                area.adjust(5, 5, -5, -5);
            else if (QLatin1String(name) == u"stateDot"_s)
                area.adjust(-4, -4, 4, 4);
            const QImage drawn = view->grab().toImage();
            const QRect pixels(area.topLeft() * ratio, area.size() * ratio);
            EXPECT_GE(test::drawnContrast(drawn, pixels), needed) << name;
        };

        model->connect(QString());
        waitForState(State::connecting);
        waitForState(State::disconnected);
        ASSERT_TRUE(shown("message"));
        for (const char *text : {"connectButton", "message", "serverLabel", "lastResultLabel"})
            measure(text, 4.5);
        measure("stateDot", 3.0);

        QFile(path(u"up"_s)).open(QIODevice::WriteOnly);
        model->connect(QString());
        waitForState(State::connecting);
        measure("connectButton", 4.5);
        measure("stateDot", 3.0);
        QFile(path(u"go"_s)).open(QIODevice::WriteOnly);
        waitForState(State::connected);
        for (const char *text : {"connectButton", "duration", "serverLabel", "localAddressLabel"})
            measure(text, 4.5);
        measure("stateDot", 3.0);
        model->vpn().disconnect();
        waitForState(State::disconnected);
        view.reset();
        model.reset();
    }
}

// The filled button draws its own bevel, and with it the ring that shows the keyboard's focus.
TEST_F(StatusViewTest, TheFilledButtonShowsTheKeyboardFocus)
{
    configuredModel();
    show();
    view->hostWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->hostWindow()));
    QPushButton *connect = button("connectButton");
    button("editConfigButton")->setFocus(Qt::TabFocusReason);
    const QImage unfocused = connect->grab().toImage();
    connect->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(connect->hasFocus());
    const QImage focused = connect->grab().toImage();
    const auto whitish = [](const QColor &c) { return c.lightness() > 0xe0; };
    EXPECT_GT(test::pixelsWhere(focused, whitish), test::pixelsWhere(unfocused, whitish) + connect->width());
}

// Disconnecting, the button cannot be used again and must look so: the palette's disabled
// colours, no red fill and no white text.
TEST_F(StatusViewTest, DisabledDisconnectButtonLooksDisabled)
{
    client(u"trap 'sleep 1; exit 0' TERM\n"
           "echo 'local  IP address 10.0.0.17'\n"
           "while :; do sleep 0.05; done"_s);
    configuredModel();
    // The theme changes while the window is open.
    show();
    const QPalette dark = test::darkPalette();
    QApplication::setPalette(dark);
    QPushButton *button = this->button("connectButton");
    const auto whitish = [](const QColor &c) { return c.lightness() > 0xe0; };

    model->connect(QString());
    waitForState(State::connected);
    ASSERT_TRUE(button->isEnabled());
    const QImage enabled = button->grab().toImage();
    EXPECT_GT(test::pixelsWhere(enabled, test::reddish), enabled.width() * enabled.height() / 8);
    EXPECT_GT(test::pixelsWhere(enabled, whitish), 0);

    model->vpn().disconnect();
    waitForState(State::disconnecting);
    ASSERT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), u"&Disconnect"_s);
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::Button),
              dark.color(QPalette::Disabled, QPalette::Button));
    EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText),
              dark.color(QPalette::Disabled, QPalette::ButtonText));
    const QImage disabled = button->grab().toImage();
    EXPECT_EQ(test::pixelsWhere(disabled, test::reddish), 0);
    EXPECT_EQ(test::pixelsWhere(disabled, whitish), 0);
    waitForState(State::disconnected);
}

// A failed attempt says why on the card, in the message line and before the exit text, until the
// next attempt; a config error still comes first, and the user's own stop says nothing.
TEST_F(StatusViewTest, AFailureSaysWhyUntilTheNextAttempt)
{
    // What the real client prints against a closed port, once "fail" is there; once "go" is there
    // it keeps running.
    client(u"[ -e '"_s + path(u"go"_s) +
           u"' ] && exec sleep 30\n"
           "while [ ! -e '"_s +
           path(u"fail"_s) +
           u"' ]; do sleep 0.02; done\n"
           "echo 'Dec 21 07:58:32 sstpc[7]: Connected to 127.0.0.1'\n"
           "echo 'Dec 21 07:58:32 sstpc[7]: Unrecoverable socket error, 5'\n"
           "echo '**Error: Could not perform HTTP handshake with server, (-1)'\n"
           "exit 255"_s);
    configuredModel();
    show();
    model->connect(QString());
    waitForState(State::connecting);
    EXPECT_FALSE(shown("lastResultValue"));
    EXPECT_FALSE(shown("message"));

    QFile(path(u"fail"_s)).open(QIODevice::WriteOnly);
    waitForState(State::disconnected);
    EXPECT_EQ(model->vpn().lastExit(), u"Exited with code 255"_s);
    EXPECT_TRUE(shown("lastResultLabel"));
    EXPECT_EQ(text("lastResultLabel"), u"Last result"_s);
    EXPECT_EQ(text("lastResultValue"),
              u"Failed: the server did not answer on port 443 — Exited with code 255"_s);
    EXPECT_TRUE(shown("message"));
    EXPECT_EQ(text("message"),
              u"The server did not answer on port 443.\n"
              "Check the server address and port, and that no firewall blocks the connection."_s);
    EXPECT_EQ(find("message")->palette().color(QPalette::WindowText), textTone(zelvo::Tone::critical));

    // A config error still comes first.
    fake.auth->available = false;
    fake.auth->unavailableReason = QStringLiteral("no password prompt");
    model->openConfigEditor();
    ASSERT_TRUE(model->configError().has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(text("message"), *model->configError());
    fake.auth->available = true;
    configuredModel();
    EXPECT_FALSE(model->configError().has_value());
    EXPECT_TRUE(text("message").startsWith(u"The server did not answer"_s)) << text("message").toStdString();

    QFile(path(u"go"_s)).open(QIODevice::WriteOnly);
    model->connect(QString());
    waitForState(State::connecting);
    EXPECT_FALSE(shown("message"));
    EXPECT_FALSE(shown("lastResultValue"));
    model->vpn().disconnect();
    waitForState(State::disconnected);
    EXPECT_FALSE(shown("message"));
    EXPECT_FALSE(shown("lastResultValue"));
}

// sudo's "Sorry, try again." is the card's own failure, and the password sheet asks again, saying so.
TEST_F(StatusViewTest, AWrongAdministratorPasswordIsSaidAndAskedForAgain)
{
    test::writeScript(fake.path(u"sudo"_s), QString::fromLatin1(test::checkingSudo));
    client(u"exec sleep 30"_s);
    configuredModel();
    show();
    auto sheet = [this]() -> AdminPasswordSheet * {
        for (auto *found : view->findChildren<AdminPasswordSheet *>())
            if (found->isVisible())
                return found;
        return nullptr;
    };
    auto sheetSays = [&](const char *text) {
        const QList<QLabel *> labels = sheet()->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel *label) { return label->text() == QString::fromUtf8(text); });
    };
    model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return sheet() != nullptr; }));
    EXPECT_TRUE(sheetSays("sstpc needs root. Enter your own account password for sudo. It is not saved."));
    QTest::keyClicks(sheet()->findChild<QLineEdit *>(), u"wrong"_s);
    sheet()->submit();
    ASSERT_TRUE(test::waitUntil([&] { return sheet() != nullptr; })) << model->vpn().log().toStdString();
    EXPECT_TRUE(sheetSays("sudo did not accept that password. Enter your own account password again."));
    EXPECT_EQ(text("message"), u"sudo did not accept the administrator password.\n"
                               "Enter the password of your own account, as for sudo in a terminal."_s);
    EXPECT_EQ(text("lastResultValue"),
              u"Failed: sudo did not accept the administrator password — Exited with code 1"_s);

    QTest::keyClicks(sheet()->findChild<QLineEdit *>(), u"right"_s);
    sheet()->submit();
    EXPECT_TRUE(test::waitUntil([&] { return test::readFile(fake.path(u"sudo-read"_s)) == "right\n"; }));
    EXPECT_EQ(model->vpn().state(), State::connecting);
    model->vpn().disconnect();
    waitForState(State::disconnected);
}

// Cancelling the password sheet ends the attempt that asked as cancelled, once, everywhere.
TEST_F(StatusViewTest, CancellingThePasswordSheetEndsTheAttemptAsCancelled)
{
    test::writeScript(fake.path(u"sudo"_s), QStringLiteral("echo 'sudo: a password is required'; exit 1"));
    client(u"exec sleep 30"_s);
    configuredModel();
    show();
    model->connect(QString());
    AdminPasswordSheet *sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = view->findChild<AdminPasswordSheet *>();
        return sheet && sheet->isVisible();
    }));
    ASSERT_EQ(model->vpn().outcome()->cause, OutcomeCause::adminPassword);
    sheet->reject();
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->vpn().outcome());
    EXPECT_EQ(model->vpn().outcome()->cause, OutcomeCause::cancelled);
    EXPECT_FALSE(model->vpn().needsAdminPassword());
    EXPECT_EQ(model->lastResult(), u""_s);
    EXPECT_FALSE(shown("lastResultValue"));
    EXPECT_FALSE(shown("message"));
    ASSERT_EQ(model->outcomes().entries().size(), 1) << "one attempt, one entry";
    EXPECT_EQ(model->outcomes().entries().last().outcome.cause, OutcomeCause::cancelled);
    EXPECT_FALSE(sheet->isVisible());
}

// While connected the card shows the addresses, the interface and the traffic with its rates,
// read once a second only while it is on screen; after the end the last result keeps the totals.
TEST_F(StatusViewTest, TrafficRowsReadTheCountersOnlyWhileShown)
{
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    AppModel::Services services = fake.services();
    services.vpn.clock = [&now] { return now; };
    model = std::make_unique<AppModel>(std::move(services));
    model->setup().setShowSetup(false);
    client(u"trap 'exit 0' TERM\n"
           "echo 'Using interface ppp0'\n"
           "echo 'local  IP address 10.0.0.2'\n"
           "echo 'remote IP address 10.0.0.1'\n"
           "while :; do sleep 0.05; done"_s);
    configuredModel();
    auto counters = [this](int received, int sent) {
        const QString folder = fake.at(u"/sys/class/net/ppp0/statistics/"_s);
        QDir().mkpath(folder);
        ASSERT_TRUE(test::writeFile(folder + u"rx_bytes"_s, QByteArray::number(received)));
        ASSERT_TRUE(test::writeFile(folder + u"tx_bytes"_s, QByteArray::number(sent)));
    };
    counters(1000, 500);
    // The kernel's routes and the resolver as the tunnel's scripts leave them for all traffic.
    QDir().mkpath(fake.at(u"/proc/net"_s));
    ASSERT_TRUE(
        test::writeFile(fake.at(u"/proc/net/route"_s),
                        "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                        "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000080\t0\t0\t0\n"
                        "ppp0\t00000080\t00000000\t0001\t0\t0\t0\t00000080\t0\t0\t0\n"));
    QDir().mkpath(fake.at(u"/etc"_s));
    ASSERT_TRUE(test::writeFile(fake.at(u"/etc/resolv.conf"_s), "nameserver 10.99.0.53\n"));
    show();
    const char *rows[] = {"localAddress", "remoteAddress", "interface",  "received",
                          "sent",         "routes",        "nameServers"};
    for (const char *row : rows)
        EXPECT_FALSE(shown((row + QByteArray("Value")).constData())) << row;

    model->connect(QString());
    waitForState(State::connected);
    ASSERT_TRUE(test::waitUntil([this] { return text("interfaceValue") == u"ppp0"_s; }));
    const std::pair<const char *, const char *> shownRows[] = {
        {"localAddressLabel", "Local address"},
        {"localAddressValue", "10.0.0.2"},
        {"remoteAddressLabel", "Remote address"},
        {"remoteAddressValue", "10.0.0.1"},
        {"interfaceLabel", "Interface"},
        {"receivedLabel", "Received"},
        {"receivedValue", "1.0 kB"},
        {"sentLabel", "Sent"},
        {"sentValue", "500 B"}, // one reading: no rate yet
        {"routesLabel", "Traffic"},
        {"routesValue", "All traffic through the VPN"},
        {"nameServersLabel", "Name servers"},
        {"nameServersValue", "10.99.0.53"},
    };
    for (const auto &[name, value] : shownRows) {
        EXPECT_TRUE(shown(name)) << name;
        EXPECT_EQ(text(name), QString::fromUtf8(value)) << name;
    }
    now += std::chrono::seconds(1);
    counters(3000, 1500);
    EXPECT_TRUE(test::waitUntil([this] { return text("receivedValue") == u"3.0 kB (2.0 kB/s)"_s; }))
        << text("receivedValue").toStdString();
    EXPECT_EQ(text("sentValue"), u"1.5 kB (1.0 kB/s)"_s);

    // Hidden, the card keeps no timer and reads nothing.
    view->hide();
    QCoreApplication::processEvents();
    for (const QTimer *timer : view->findChild<StatusCard *>()->findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive());
    now += std::chrono::seconds(5);
    counters(9000, 9000);
    test::spin(1500);
    EXPECT_EQ(model->vpn().traffic().totals(), (TrafficTotals{3000, 1500}));
    // Shown again, it reads at once; an average over the time it was hidden is no current rate.
    view->show();
    EXPECT_EQ(text("receivedValue"), u"9.0 kB"_s);
    now += std::chrono::seconds(1);
    counters(10'000, 9000);
    EXPECT_TRUE(test::waitUntil([this] { return text("receivedValue") == u"10.0 kB (1.0 kB/s)"_s; }))
        << text("receivedValue").toStdString();

    model->vpn().disconnect();
    waitForState(State::disconnected);
    for (const char *row : rows)
        EXPECT_FALSE(shown((row + QByteArray("Value")).constData())) << row;
    EXPECT_TRUE(shown("lastResultValue")) << "even the user's own stop keeps what the tunnel carried";
    EXPECT_EQ(text("lastResultValue"), u"Received 10.0 kB, sent 9.0 kB"_s);
}

// The line under the title follows the attempt on the controller's clock: the stage, then the
// seconds of a stall counting, then the address still to come once connected.
TEST_F(StatusViewTest, StageLineFollowsTheAttemptAndCountsAStall)
{
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    AppModel::Services services = fake.services();
    services.vpn.clock = [&now] { return now; };
    model = std::make_unique<AppModel>(std::move(services));
    model->setup().setShowSetup(false);
    configuredModel();
    show();
    EXPECT_FALSE(shown("stage"));
    VPNController &vpn = model->vpn();
    auto feed = [&vpn](const char *lines) {
        vpn.feed(lines);
        QCoreApplication::processEvents();
    };

    model->connect(QString());
    waitForState(State::connecting);
    EXPECT_TRUE(shown("stage"));
    EXPECT_EQ(text("stage"), u"starting the VPN client"_s);
    feed("Dec 21 07:58:32 sstpc[7]: Resolved vpn.example.com to 127.0.0.1\n"
         "Dec 21 07:58:32 sstpc[7]: Connected to 127.0.0.1\n"
         "Dec 21 07:58:32 sstpc[7]: Sending Connect-Request Message\n");
    EXPECT_EQ(text("stage"), u"waiting for the server's SSTP answer"_s);

    now += std::chrono::seconds(20);
    EXPECT_TRUE(test::waitUntil(
        [&] { return text("stage") == u"waiting for the server's SSTP answer — no answer for 20 s"_s; },
        5000))
        << text("stage").toStdString();
    now += std::chrono::seconds(1);
    EXPECT_TRUE(test::waitUntil(
        [&] { return text("stage") == u"waiting for the server's SSTP answer — no answer for 21 s"_s; },
        5000))
        << text("stage").toStdString();
    // A screen reader's name for it moves in tens of seconds only.
    EXPECT_EQ(find<QWidget>("stage")->accessibleName(),
              u"waiting for the server's SSTP answer — no answer for 20 s"_s);

    // Hidden, the card does not wake for the count; shown again, it is up to date at once.
    view->hide();
    for (const QTimer *timer : view->findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    now += std::chrono::seconds(9);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(text("stage"), u"waiting for the server's SSTP answer — no answer for 30 s"_s);

    // Progress starts the count anew.
    feed("Dec 21 07:58:33 sstpc[7]: Started PPP Link Negotiation\n");
    EXPECT_EQ(text("stage"), u"setting up the PPP link"_s);
    // The call is set up, but the tunnel is not up before it has its address.
    feed("Dec 21 07:58:33 sstpc[7]: Connection Established\n");
    EXPECT_EQ(vpn.state(), State::connecting);
    EXPECT_EQ(text("stateTitle"), u"Connecting…"_s);
    EXPECT_EQ(text("stage"), u"getting an address"_s);
    EXPECT_FALSE(shown("duration"));
    feed("local  IP address 10.0.0.17\n");
    waitForState(State::connected);
    EXPECT_EQ(text("stateTitle"), u"Connected"_s);
    EXPECT_FALSE(shown("stage"));
    EXPECT_TRUE(shown("duration"));
    vpn.disconnect();
    waitForState(State::disconnected);
}

TEST_F(StatusViewTest, LogButtonsAndCtrlL)
{
    client(u"echo 'Connected to 127.0.0.1'\nexit 3"_s);
    configuredModel();
    show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QPushButton *log = button("logButton");
    EXPECT_EQ(log->text(), u"Show &Log"_s);
    EXPECT_EQ(log->toolTip(), u"Show / hide the log (Ctrl+L)"_s);
    EXPECT_FALSE(shown("clearLogButton"));
    EXPECT_FALSE(shown("log"));

    // The shortcut clicks the button, which shows its press for a moment first.
    QTest::keyClick(view.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([this] { return view->showLog(); }, 5000));
    EXPECT_EQ(log->text(), u"Hide &Log"_s);
    EXPECT_TRUE(shown("log"));
    QPushButton *clear = button("clearLogButton");
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->text(), u"Clear Lo&g"_s);
    EXPECT_TRUE(clear->toolTip().isEmpty());
    EXPECT_FALSE(clear->isEnabled());

    model->connect(QString());
    waitForState(State::disconnected);
    EXPECT_TRUE(clear->isEnabled());
    auto *logView = find<LogTextView>("log");
    EXPECT_TRUE(
        test::waitUntil([&] { return logView->toPlainText().contains(u"Connected to 127.0.0.1"_s); }));

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(model->vpn().log().isEmpty());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] { return logView->toPlainText().isEmpty(); }));

    QTest::keyClick(view.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([this] { return !view->showLog(); }, 5000));
    EXPECT_EQ(log->text(), u"Show &Log"_s);
    EXPECT_FALSE(shown("clearLogButton"));
    EXPECT_FALSE(shown("log"));
}

TEST_F(StatusViewTest, WindowFitsItsContentWhileTheLogIsHidden)
{
    makeModel();
    StatusView unshown(*model);
    // Nothing is measured before the content was laid out in a window.
    EXPECT_EQ(unshown.sizing().compactWidth(), 0);

    show();
    ASSERT_GT(view->sizing().buttonsWidth(), 0);
    ASSERT_GT(view->sizing().detailsWidth(), 0);
    ASSERT_GT(view->sizing().buttonsBottom(), 0);
    EXPECT_EQ(view->sizing().compactWidth(),
              StatusSizing::compactWidth(view->sizing().buttonsWidth(), view->sizing().detailsWidth()));
    EXPECT_TRUE(waitForCompactFit()) << view->width() << "x" << view->height();
    // The measurement leaves the content room for everything it holds.
    EXPECT_LE(view->minimumSizeHint().width(), view->sizing().compactWidth());
    const QPoint topLeft = view->pos();

    // A wider value widens the grid and the window follows; the message line goes and the window
    // gets lower.
    const int height = view->height();
    const int width = view->width();
    configuredModel(u"vpn-%1.example.com"_s.arg(QString(60, u'x')));
    EXPECT_TRUE(test::waitUntil([&] { return view->width() > width; }, 5000));
    EXPECT_TRUE(waitForCompactFit());
    EXPECT_LT(view->height(), height);
    EXPECT_EQ(view->pos(), topLeft);

    // The user may make it larger; the next change fits it again.
    view->resize(view->width() + 100, view->height() + 100);
    QCoreApplication::processEvents();
    model->vpn().setLog(QString()); // not a measurement: nothing moves
    test::spin(50);
    EXPECT_EQ(view->height(), view->sizing().buttonsBottom() + 16 + 100);
    configuredModel(u"vpn.example.com"_s);
    EXPECT_TRUE(waitForCompactFit());
    EXPECT_EQ(view->pos(), topLeft);
}

TEST_F(StatusViewTest, LogShownSizeIsRemembered)
{
    configuredModel();
    show();
    ASSERT_TRUE(waitForCompactFit());
    const QPoint topLeft = view->pos();
    const int logMinimum = view->sizing().buttonsBottom() + 16 + 14 + 160;

    // The first time: 720 by at least 620.
    view->toggleLog();
    EXPECT_TRUE(waitForContentSize({720, std::max(620, logMinimum)}))
        << view->width() << "x" << view->height();
    EXPECT_EQ(view->pos(), topLeft);
    EXPECT_EQ(view->minimumWidth(), 560);
    EXPECT_EQ(view->minimumHeight(), logMinimum);

    // The user's size comes back the next time (within the test screen's 800 pixels).
    view->resize(780, 700);
    QCoreApplication::processEvents();
    view->toggleLog();
    EXPECT_TRUE(waitForCompactFit());
    EXPECT_EQ(view->sizing().savedWidth(), 780);
    EXPECT_EQ(view->sizing().savedHeight(), 700);
    view->toggleLog();
    EXPECT_TRUE(waitForContentSize({780, 700}));

    // Never narrower than 560: the smallest width it can have is what comes back.
    view->resize(400, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->width(), 560);
    view->toggleLog();
    EXPECT_TRUE(waitForCompactFit());
    view->toggleLog();
    EXPECT_TRUE(waitForContentSize({560, 700}));
    EXPECT_EQ(view->pos(), topLeft);
}

// Inside a window with a menu bar, as the application hosts it: the content gets the sizes, the
// window around it keeps its menu bar.
TEST_F(StatusViewTest, HostedContentGetsTheSizes)
{
    configuredModel();
    QMainWindow window;
    window.menuBar()->addMenu(u"Connection"_s);
    auto *content = new StatusView(*model);
    window.setCentralWidget(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return content->hostWindow() == &window; }));
    auto fitted = [&](QSize size) { return test::waitUntil([&] { return content->size() == size; }, 5000); };
    EXPECT_TRUE(fitted(QSize(content->sizing().compactWidth(), content->sizing().buttonsBottom() + 16)))
        << content->width() << "x" << content->height();
    const QPoint topLeft = window.pos();
    const int frame = window.height() - content->height();
    EXPECT_GT(frame, 0);

    content->toggleLog();
    EXPECT_TRUE(fitted(QSize(720, std::max(620, content->sizing().buttonsBottom() + 190))))
        << content->width() << "x" << content->height();
    EXPECT_EQ(window.height() - content->height(), frame);
    EXPECT_EQ(window.pos(), topLeft);
}

TEST_F(StatusViewTest, StartedHiddenTheFirstWindowClosesItselfOnce)
{
    makeModel();
    // A sheet waiting to be shown must not appear with a window that closes itself.
    model->setup().setShowSetup(true);
    view = std::make_unique<StatusView>(*model);
    view->setStartHidden(true);
    view->show();
    EXPECT_TRUE(test::waitUntil([this] { return !view->isVisible(); }, 5000));
    EXPECT_FALSE(view->startHidden());
    test::spin(50);
    EXPECT_FALSE(view->findChild<SetupView *>() && view->findChild<SetupView *>()->isVisible());

    // Opened again later, it stays, and the sheet comes with it.
    view->show();
    test::spin(100);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(test::waitUntil(
        [this] { return view->findChild<SetupView *>() && view->findChild<SetupView *>()->isVisible(); }));

    // A second window opens normally too.
    StatusView second(*model);
    second.show();
    test::spin(100);
    EXPECT_TRUE(second.isVisible());
}

// Root's processes as an earlier run left them: its client, while that runs.
class EarlierRun final : public ProcessTable
{
public:
    EarlierRun(const QProcess &client, QString file) : m_client(client), m_file(std::move(file)) {}
    std::optional<std::vector<Process>> currentUserProcesses() const override { return std::nullopt; }
    std::optional<std::vector<CommandLine>> commandLinesOf(uint uid) const override
    {
        std::vector<CommandLine> lines;
        if (uid == 0 && m_client.state() == QProcess::Running)
            lines.push_back({m_client.processId(),
                             1,
                             {u"/usr/sbin/sstpc"_s, u"--user"_s, u"alice"_s, u"file"_s, m_file}});
        return lines;
    }

private:
    const QProcess &m_client;
    QString m_file;
};

TEST_F(StatusViewTest, ATunnelLeftByAnEarlierRunIsShownAndStoppedWithThePasswordSheet)
{
    QProcess earlier;
    earlier.setProcessChannelMode(QProcess::MergedChannels);
    earlier.start(test::writeScript(path(u"earlier"_s),
                                    u"trap 'exit 0' INT\necho ready\nwhile :; do sleep 0.05; done"_s));
    ASSERT_TRUE(test::waitUntil([&] { return earlier.canReadLine(); }));
    // This sudo wants the administrator password.
    test::writeScript(fake.path(u"sudo"_s),
                      QStringLiteral("if [ \"$1\" != -S ]; then echo 'sudo: a password is "
                                     "required'; exit 1; fi\n") +
                          QString::fromLatin1(test::fakeSudo));
    AppModel::Services services = fake.services();
    services.processes = std::make_shared<EarlierRun>(earlier, services.vpn.privateDir + u"/pppd-options"_s);
    model = std::make_unique<AppModel>(std::move(services));
    model->setup().setShowSetup(false);
    configuredModel();
    show();
    QPushButton *connect = button("connectButton");
    EXPECT_EQ(text("stateTitle"), u"Still running"_s);
    // Scripts are told the same: a tunnel is up.
    EXPECT_EQ(RemoteStatus::of(*model).state, u"still-running"_s);
    EXPECT_TRUE(RemoteStatus::of(*model).tunnelUp());
    EXPECT_EQ(CommandLine::statusText(RemoteStatus::of(*model), QDateTime::currentDateTimeUtc())
                  .section(u'\n', 0, 0),
              u"State: Still running"_s);
    EXPECT_TRUE(text("message").startsWith(u"A tunnel started earlier is still running\n"_s))
        << text("message").toStdString();
    EXPECT_EQ(connect->text(), u"&Disconnect"_s);
    EXPECT_TRUE(connect->isEnabled());
    // A second client would break the first.
    model->connect(QString());
    EXPECT_FALSE(model->vpn().hasProcess());

    QTest::mouseClick(connect, Qt::LeftButton);
    AdminPasswordSheet *sheet = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        sheet = view->findChild<AdminPasswordSheet *>();
        return sheet && sheet->isVisible();
    }));
    // It asks for the stop, not for a connect.
    EXPECT_TRUE(sheet->findChild<QLabel *>(u"message"_s)->text().startsWith(u"A tunnel started earlier"_s));
    EXPECT_EQ(sheet->findChild<QPushButton *>(u"connect"_s)->text(), u"Disconnect"_s);
    sheet->findChild<QLineEdit *>(u"password"_s)->setText(u"admin secret"_s);
    sheet->submit();
    ASSERT_TRUE(test::waitUntil([&] { return text("stateTitle") == u"Disconnected"_s; }))
        << text("message").toStdString();
    EXPECT_EQ(RemoteStatus::of(*model).state, u"disconnected"_s);
    EXPECT_EQ(earlier.state(), QProcess::NotRunning);
    EXPECT_EQ(test::readFile(fake.path(u"stdin"_s)), "admin secret\n");
    EXPECT_EQ(connect->text(), u"&Connect"_s);
}

TEST_F(StatusViewTest, WhereSudoWillNotStopTheEarlierTunnelTheCardGivesTheCommand)
{
    QProcess earlier;
    earlier.start(test::writeScript(path(u"earlier"_s), u"exec sleep 30"_s));
    ASSERT_TRUE(earlier.waitForStarted());
    test::writeScript(fake.path(u"sudo"_s),
                      u"echo 'Sorry, user alice is not allowed to execute this as root.'\nexit 1"_s);
    AppModel::Services services = fake.services();
    services.processes = std::make_shared<EarlierRun>(earlier, services.vpn.privateDir + u"/pppd-options"_s);
    model = std::make_unique<AppModel>(std::move(services));
    model->setup().setShowSetup(false);
    configuredModel();
    show();
    EXPECT_FALSE(shown("copyCommand"));

    // From outside (D-Bus, --disconnect) as with the window's button.
    AppDelegate delegate(&model->vpn(), AppDelegate::Options{});
    RemoteControl remote(*model, delegate, nullptr);
    EXPECT_EQ(remote.state(), u"still-running"_s);
    remote.Disconnect();
    const QString command = QStringLiteral("sudo /usr/bin/kill -INT %1").arg(earlier.processId());
    ASSERT_TRUE(test::waitUntil([&] { return shown("copyCommand"); })) << text("message").toStdString();
    EXPECT_EQ(text("message"),
              u"A tunnel started earlier is still running\nsudo did not stop it (Sorry, user alice is "
              "not allowed to execute this as root.). Run this in a terminal:\n"_s +
                  command);
    EXPECT_EQ(text("stateTitle"), u"Still running"_s);
    button("copyCommand")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    earlier.kill();
    earlier.waitForFinished();
}

TEST_F(StatusViewTest, SheetsFollowTheirFlagsOneAtATime)
{
    configuredModel();
    model->setup().setShowSetup(true);
    show();

    auto open = [this]() -> QDialog * {
        for (QDialog *dialog : view->findChildren<QDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    };
    auto visibleCount = [this] {
        int count = 0;
        for (QDialog *dialog : view->findChildren<QDialog *>())
            count += dialog->isVisible();
        return count;
    };

    // A flag set before the window appeared opens its sheet over it.
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<SetupView *>(open()) != nullptr; }));
    EXPECT_EQ(open()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(open()->parentWidget(), view.get());

    // A second request waits for the open sheet.
    model->setShowConfigEditor(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(qobject_cast<SetupView *>(open()));
    EXPECT_EQ(visibleCount(), 1);

    // Closing the sheet clears its flag, and the waiting one follows.
    open()->reject();
    EXPECT_FALSE(model->setup().showSetup());
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<ConfigEditorView *>(open()) != nullptr; }));
    EXPECT_EQ(visibleCount(), 1);
    EXPECT_TRUE(model->showConfigEditor());

    // A flag cleared from outside closes its sheet.
    model->setShowConfigEditor(false);
    EXPECT_TRUE(test::waitUntil([&] { return open() == nullptr; }));

    // Edit Config leads through the owner check to the same editor, created only once.
    QTest::mouseClick(button("editConfigButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<ConfigEditorView *>(open()) != nullptr; }));
    EXPECT_EQ(view->findChildren<ConfigEditorView *>().size(), 1);
    open()->accept();
    EXPECT_FALSE(model->showConfigEditor());

    // The password sheet's answer goes to a new connection attempt.
    model->vpn().setNeedsAdminPassword(true);
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<AdminPasswordSheet *>(open()) != nullptr; }));
    EXPECT_EQ(open()->windowModality(), Qt::WindowModal);
    auto *sheet = qobject_cast<AdminPasswordSheet *>(open());
    QTest::keyClicks(sheet->findChild<QLineEdit *>(), u"admin pw"_s);
    sheet->submit();
    EXPECT_FALSE(model->vpn().needsAdminPassword());
    EXPECT_TRUE(model->vpn().hasProcess());
    EXPECT_EQ(open(), nullptr);
    model->vpn().disconnect();
    waitForState(State::disconnected);
}

TEST_F(StatusViewTest, AnUntrustedCertificateAsksBeforeAnythingStartsAndTrustingConnects)
{
    namespace certs = test::certificates;
    const QSslCertificate leaf = certs::load(certs::leafPem);
    fake.certificate->chain = {leaf};
    fake.certificate->errors = {QSslError(QSslError::UnableToGetLocalIssuerCertificate, leaf)};
    configuredModel();
    show();
    auto openSheet = [this]() -> CertificateTrustSheet * {
        for (auto *sheet : view->findChildren<CertificateTrustSheet *>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    };
    auto shownText = [&](const char *name) {
        return openSheet()->findChild<QLabel *>(QString::fromUtf8(name))->text();
    };

    model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return openSheet() != nullptr; }));
    EXPECT_FALSE(model->vpn().hasProcess());
    EXPECT_EQ(openSheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shownText("server"), u"vpn.example.com:443");
    EXPECT_EQ(shownText("title"), u"The server's certificate is not trusted");
    EXPECT_FALSE(shownText("problems").isEmpty());
    QTest::keyClick(openSheet(), Qt::Key_Escape);
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_FALSE(model->vpn().certificateReview());
    EXPECT_FALSE(model->pinnedFingerprint(QStringLiteral("vpn.example.com")));
    EXPECT_FALSE(model->vpn().hasProcess());

    model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return openSheet() != nullptr; }));
    // A new review while the sheet is open replaces what it shows.
    CertificateReview review = *model->vpn().certificateReview();
    review.previous = certs::load(certs::oldPem);
    model->vpn().setCertificateReview(review);
    EXPECT_EQ(shownText("title"), u"The server's certificate has changed");

    // Trusting pins the certificate and starts the client with it.
    openSheet()->findChild<QPushButton *>(u"trust"_s)->click();
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_FALSE(model->vpn().certificateReview());
    EXPECT_EQ(model->pinnedFingerprint(QStringLiteral("vpn.example.com")),
              QLatin1String(certs::leafFingerprint));
    ASSERT_TRUE(test::waitUntil([&] { return model->vpn().hasProcess(); }));
    model->vpn().disconnect();
    waitForState(State::disconnected);

    // The server presents another certificate later: asked again, the pin stays until trusted.
    const QSslCertificate other = certs::load(certs::renewedPem);
    fake.certificate->chain = {other};
    fake.certificate->errors = {QSslError(QSslError::SelfSignedCertificate, other)};
    model->connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return openSheet() != nullptr; }));
    EXPECT_FALSE(model->vpn().hasProcess());
    EXPECT_EQ(shownText("title"), u"The server's certificate has changed");
    EXPECT_EQ(openSheet()->findChild<QPushButton *>(u"trust"_s)->text(), u"Trust the New Certificate");
    openSheet()->findChild<QPushButton *>(u"cancel"_s)->click();
    EXPECT_EQ(model->pinnedFingerprint(QStringLiteral("vpn.example.com")),
              QLatin1String(certs::leafFingerprint));
}

} // namespace

namespace {

// A reconnect's pause is counted down on the card's message line, under what ended the tunnel,
// and its Cancel calls it off.
TEST_F(StatusViewTest, AReconnectCountsDownUnderTheEndAndCancelCallsItOff)
{
    // The tunnel comes up and loses its link; the tries after it find no server.
    client(QStringLiteral(R"sh(d="%1"
echo run >> "$d/runs"
if [ "$(wc -l < "$d/runs")" -gt 1 ]; then
  echo 'Dec 21 07:58:32 sstpc[7]: Connected to 127.0.0.1'
  echo 'Dec 21 07:58:32 sstpc[7]: Unrecoverable socket error, 5'
  exit 255
fi
echo "local  IP address 10.0.0.2"
echo "No response to 4 echo-requests"
exit 0)sh")
               .arg(fake.dir.path()));
    auto timer = std::make_shared<test::FakeReconnectTimer>();
    AppModel::Services services = fake.services();
    services.reconnectTimer = timer;
    model = std::make_unique<AppModel>(std::move(services));
    model->setup().setShowSetup(false);
    configuredModel();
    ASSERT_TRUE(model->setPreferences(Preferences{.reconnectAutomatically = true, .routing = {}}).ok());
    show();
    EXPECT_FALSE(shown("cancelReconnect"));

    model->connect(QString());
    ASSERT_TRUE(
        test::waitUntil([&] { return model->reconnector().status() == Reconnector::Status::waiting; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(text("stateTitle"), u"Reconnecting…"_s);
    EXPECT_EQ(text("message"), u"The link was lost.\nReconnecting in 5 s (try 1)"_s);
    EXPECT_EQ(text("lastResultValue"), u"Ended: the link was lost — Exited"_s);
    EXPECT_TRUE(shown("cancelReconnect"));
    EXPECT_EQ(button("cancelReconnect")->text(), u"C&ancel"_s);
    // The card counts on while it is shown.
    timer->clock += std::chrono::seconds(2);
    EXPECT_TRUE(
        test::waitUntil([&] { return text("message").endsWith(u"Reconnecting in 3 s (try 1)"_s); }, 5000))
        << text("message").toStdString();

    // A try that fails is said under what ended the tunnel, which the last result keeps.
    ASSERT_TRUE(timer->fire());
    ASSERT_TRUE(test::waitUntil([&] {
        return !model->vpn().hasProcess() && model->reconnector().status() == Reconnector::Status::waiting;
    })) << model->vpn().log().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(text("stateTitle"), u"Reconnecting…"_s);
    EXPECT_EQ(text("message"), u"The link was lost.\nLast try: The server did not answer on port 443.\n"
                               "Reconnecting in 10 s (try 2)"_s);
    EXPECT_EQ(text("lastResultValue"), u"Ended: the link was lost — Exited"_s);

    button("cancelReconnect")->click();
    EXPECT_EQ(model->reconnector().status(), Reconnector::Status::idle);
    EXPECT_FALSE(shown("cancelReconnect"));
    // The last try's end, as after any end.
    EXPECT_EQ(text("stateTitle"), u"Disconnected"_s);
    EXPECT_TRUE(text("message").startsWith(u"The server did not answer"_s)) << text("message").toStdString();
    EXPECT_FALSE(text("message").contains(u"Reconnecting"_s)) << text("message").toStdString();
    EXPECT_FALSE(timer->pending);
}

} // namespace
