/*
 * Drives the connection settings sheet as a user would, finding its widgets by object name and
 * sending them keys and clicks, then compares what the sheet shows, what the model holds and what
 * is on disk. The fixture builds one sheet over a fake model, window, key store and desktop
 * services, and a test may show that same sheet several times, so values have to be loaded afresh
 * at each showing. Entry checks answer within the click, while sealing the password runs on
 * another thread, so a test that reaches the key store polls with waitUntil() before it looks at
 * the outcome. Tests that start from a file on disk write it before the first call to
 * fake.model().
 */
#include "ui/ConfigEditorView.h"

#include "Palettes.h"
#include "SampleCertificates.h"
#include "SheetTestModel.h"
#include "app/Reconnector.h"
#include "settings/ConfigStore.h"
#include "settings/Preferences.h"
#include "settings/SecretBox.h"
#include "settings/TrustedCertificates.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Holds one sheet for the length of a test. SetUp() only constructs it; a test calls open()
// itself, so it can first store a connection, pin certificates or make the key store fail.
class ConfigEditorViewTest : public ::testing::Test
{
protected:
    // A subclass that needs settings on disk must write them before calling this, because this is
    // where model() is first called.
    void SetUp() override
    {
        ASSERT_TRUE(fake.dir.isValid());
        // C++ does not fix the order in which the constructor arguments below are evaluated. This
        // separate call makes sure model() has run before window() does.
        fake.model();
        sheet = new ConfigEditorView(fake.model(), fake.window());
    }

    // Can be called again after the sheet has closed. Pointers to its widgets stay good across
    // showings, since the sheet object is the same one.
    void open() { test::SheetTestModel::present(*sheet); }

    // Matches on object name and on type, where a base class is enough: child<QWidget>("hint")
    // finds the label too. A missing widget is reported by name but not stopped here, and the
    // caller gets the null pointer.
    template <typename T> T *child(const char *name) const
    {
        T *widget = sheet->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit *field(const char *name) const { return child<QLineEdit>(name); }

    // Replaces what the field holds, using key events rather than setText(), so the field reacts
    // as it does to a user. An empty text sends no keys and just leaves the field cleared.
    void type(const char *name, const QString &text)
    {
        field(name)->clear();
        QTest::keyClicks(field(name), text);
    }

    // The visible error line, or nothing.
    std::optional<QString> error() const
    {
        auto *label = child<QLabel>("error");
        // isVisible() is true only while the label's parents are visible too, so a closed sheet
        // reads as having no error whatever text the label still holds.
        return label->isVisible() ? std::optional<QString>(label->text()) : std::nullopt;
    }

    // Saves a connection through the model, as an earlier editing session would have.
    void store(const QString &server, const QString &username, const QString &password)
    {
        // The sstpc path is handed back as the model has it, so storing a connection changes just
        // the other three values. An ASSERT leaves this helper alone, not the test that called it.
        ASSERT_TRUE(
            test::saveConfig(fake.model(), server, username, password, fake.model().config().sstpcPath).ok());
    }

    test::SheetTestModel fake;
    // Does not own the sheet; a QPointer turns null should the widget be destroyed.
    QPointer<ConfigEditorView> sheet;
};

// Follows two ways of leaving without saving, Escape and the Cancel button, and checks that both
// end in Rejected and that a second showing starts from the model again.
TEST_F(ConfigEditorViewTest, ShowsTheStoredValuesEachTimeAndEscapeDiscardsEdits)
{
    store(QStringLiteral("vpn.example.org"), QStringLiteral("alice"), QStringLiteral("pw 1"));
    open();
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(child<QLabel>("title")->text(), u"Connection Config");
    EXPECT_EQ(child<QLabel>("hint")->text(),
              u"Password is stored AES-256 encrypted; the key is in your desktop keyring.");
    EXPECT_EQ(field("server")->text(), u"vpn.example.org");
    EXPECT_EQ(field("username")->text(), u"alice");
    EXPECT_EQ(field("password")->text(), u"pw 1");
    EXPECT_EQ(field("password")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(error());

    type("server", QStringLiteral("other.example.org"));
    type("password", QString());
    // store() has already sealed a password and may have added a key by now, so the check below
    // compares with this count instead of with zero.
    const int adds = fake.keys->adds;
    QTest::keyClick(field("server"), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(fake.keys->adds, adds);
    EXPECT_EQ(fake.model().config().server, u"vpn.example.org");
    EXPECT_EQ(fake.model().password(), u"pw 1");
    // Nothing typed stays in the closed sheet.
    EXPECT_TRUE(field("server")->text().isEmpty());

    // The server was retyped and the password emptied before Escape, so seeing both stored values
    // again proves that the fields were refilled.
    open();
    EXPECT_EQ(field("server")->text(), u"vpn.example.org");
    EXPECT_EQ(field("password")->text(), u"pw 1");

    child<QPushButton>("cancel")->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

// The small print reads at 4.5:1 as drawn, in the light palette and in a dark one that comes while
// the sheet is open: the dimmed note under the fields and the red error.
TEST_F(ConfigEditorViewTest, TheNoteAndTheErrorKeepTheirContrastInBothPalettes)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette light = QApplication::palette();
    open();
    // Saving without a server is the simplest way to make the error line appear, and it needs no
    // key store.
    type("server", QString());
    child<QPushButton>("save")->click();
    ASSERT_TRUE(error());
    // Light comes first, so that the dark palette arrives while the sheet is already showing and
    // its labels have to follow the change.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? test::darkPalette() : light);
        // Lets pending events for the palette change be handled before the sheet is drawn into the
        // image.
        QCoreApplication::processEvents();
        const QImage drawn = sheet->grab().toImage();
        const qreal ratio = sheet->devicePixelRatio();
        for (const char *name : {"hint", "error"}) {
            const QWidget *label = child<QWidget>(name);
            // Widget positions are in logical pixels and the grabbed image is in device pixels. At
            // a ratio of 2, a label at (20, 30) of size 100 by 16 is looked for at (40, 60) with
            // size 200 by 32.
            const QRect area(label->mapTo(sheet, QPoint(0, 0)) * ratio, label->size() * ratio);
            EXPECT_GE(test::drawnContrast(drawn, area), 4.5) << name;
        }
    }
    // The contrast checks are EXPECTs, which do not end the test, so this is reached even when a
    // ratio is too low.
    QApplication::setPalette(light);
}

// The rows share one sheet and one model, so what a saved row leaves behind is what the next row
// opens with. Typing therefore replaces all three fields each time.
TEST_F(ConfigEditorViewTest, RequiresServerUsernameAndPasswordAndSavesThemAsTheModelKeepsThem)
{
    // savedServer and savedUsername are read only for rows with saved set; in the refused rows
    // they are empty.
    struct Row
    {
        const char *server, *username, *password;
        bool saved;
        const char *savedServer, *savedUsername;
    };
    const Row rows[] = {
        {"", "alice", "pw", false, "", ""},
        {" \t ", "alice", "pw", false, "", ""},
        {"vpn.example.org", "\t", "pw", false, "", ""},
        {"vpn.example.org", "alice", "", false, "", ""},
        // The password counts as typed, spaces and all; server and user name are trimmed by the model.
        {"vpn.example.org", "alice ", "   ", true, "vpn.example.org", "alice"},
        {" vpn.example.org\t", "bob", "p", true, "vpn.example.org", "bob"},
    };
    // Kept to show that saving carries the client's path over, though no row ever types one.
    const QString sstpc = fake.model().config().sstpcPath;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.server) + "|" + row.username + "|" + row.password);
        open();
        type("server", QString::fromUtf8(row.server));
        type("username", QString::fromUtf8(row.username));
        type("password", QString::fromUtf8(row.password));
        // Taken just before Save is pressed, since earlier rows may have changed the model. A
        // refused row must leave the configuration equal to this.
        const ConnectionConfig before = fake.model().config();
        // Return in a field presses Save.
        QTest::keyClick(field("password"), Qt::Key_Return);
        // No waiting in this branch: a missing value is found before any sealing starts, so the
        // message is there as soon as the key press returns.
        if (!row.saved) {
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(error(), u"Server, username and password are required.");
            EXPECT_EQ(fake.model().config(), before);
            // The entries stay as typed.
            EXPECT_EQ(field("password")->text(), QString::fromUtf8(row.password));
            // Closes the sheet so that the next row begins with a fresh showing and without this
            // row's message.
            sheet->reject();
            continue;
        }
        // Sealing runs away from the main thread; the sheet closes when it is done.
        EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
        EXPECT_EQ(fake.model().config().server, QString::fromUtf8(row.savedServer));
        EXPECT_EQ(fake.model().config().username, QString::fromUtf8(row.savedUsername));
        // Here the untrimmed entry is expected: three spaces typed are three spaces saved, while
        // “alice ” above became “alice”.
        EXPECT_EQ(fake.model().password(), QString::fromUtf8(row.password));
        EXPECT_EQ(fake.model().config().sstpcPath, sstpc);
        EXPECT_FALSE(fake.model().config().passwordEncrypted.isEmpty());
        // An ASSERT, because the next line dereferences the result. Together they show that the
        // file and the model agree after a save.
        ASSERT_TRUE(ConfigStore::load(fake.model().paths()).has_value());
        EXPECT_EQ(*ConfigStore::load(fake.model().paths()), fake.model().config());
    }
}

// A server or user name the tunnel client could read as an option is refused with what is wrong,
// in the words connect uses for a stored one.
TEST_F(ConfigEditorViewTest, AServerOrUserNameThatCouldBeAnOptionIsRefusedWithWhatIsWrong)
{
    store(QStringLiteral("vpn.example.org"), QStringLiteral("alice"), QStringLiteral("pw"));
    // The sealed text of “pw”. Each row types “new” as the password, so a save that got as far as
    // sealing would show up as a different text here.
    const QString stored = fake.model().config().passwordEncrypted;
    // Server, user name and the message expected. The entries with a leading space show that the
    // check sees the trimmed text: “ -alice” is refused for its “-”, which would not come first
    // otherwise. Port 70000 is a number but lies above 65535.
    const std::tuple<QString, QString, QString> rows[] = {
        {QStringLiteral("-V"), QStringLiteral("alice"),
         QStringLiteral("The server must not begin with “-”.")},
        {QStringLiteral(" --ca-cert=/etc/shadow"), QStringLiteral("alice"),
         QStringLiteral("The server must not begin with “-”.")},
        {QStringLiteral("a b"), QStringLiteral("alice"),
         QStringLiteral("The server must be a host name, an IPv4 address or an IPv6 address in brackets, "
                        "optionally followed by “:port”.")},
        {QStringLiteral("vpn.example.org:70000"), QStringLiteral("alice"),
         QStringLiteral("The port must be a number from 1 to 65535.")},
        // Pasted, as no key types it.
        {QString::fromUtf8("host\0x", 6), QStringLiteral("alice"),
         QStringLiteral("The server must not contain control characters.")},
        {QStringLiteral("vpn.example.org"), QStringLiteral(" -alice"),
         QStringLiteral("The username must not begin with “-”.")},
    };
    for (const auto &[server, username, problem] : rows) {
        SCOPED_TRACE(server.toStdString() + "|" + username.toStdString());
        open();
        // setText() puts the whole text in at once, as pasting does. The row with a NUL depends on
        // this, and on the explicit length of 6 given to fromUtf8(), without which the text would
        // end after “host”.
        field("server")->setText(server);
        field("username")->setText(username);
        type("password", QStringLiteral("new"));
        child<QPushButton>("save")->click();
        EXPECT_TRUE(sheet->isVisible());
        // Read straight after the click, so the refusal comes before any work on another thread.
        EXPECT_EQ(error(), problem);
        EXPECT_EQ(fake.model().config().server, u"vpn.example.org");
        EXPECT_EQ(fake.model().config().username, u"alice");
        EXPECT_EQ(fake.model().config().passwordEncrypted, stored);
        sheet->reject();
    }
}

// Takes one sheet through a failed save, a refused one and a good one without closing it between
// them, so that messages replace each other and the entries survive.
TEST_F(ConfigEditorViewTest, AKeyStoreFailureIsShownAndTheSheetStaysOpenUntilASaveWorks)
{
    // The fake key store answers a lookup with this status and takes the words for it from
    // messages. The error line is expected to carry both the number and the words.
    fake.keys->findStatus = -25293;
    fake.keys->messages.insert(-25293, QStringLiteral("The keyring is locked."));
    open();
    type("server", QStringLiteral("vpn.example.org"));
    type("username", QStringLiteral("alice"));
    type("password", QStringLiteral("secret"));
    child<QPushButton>("save")->click();
    // The key store is asked on another thread, so unlike a missing entry this failure shows up
    // some time after the click.
    ASSERT_TRUE(test::waitUntil([&] { return error().has_value(); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(error(), u"Save failed: Keyring error -25293: The keyring is locked.");
    EXPECT_EQ(field("server")->text(), u"vpn.example.org");
    EXPECT_EQ(field("password")->text(), u"secret");
    // The seal comes before anything is kept: when it fails, the model's server and password stay
    // empty and no file is written.
    EXPECT_TRUE(fake.model().config().server.isEmpty());
    EXPECT_TRUE(fake.model().password().isEmpty());
    EXPECT_FALSE(ConfigStore::load(fake.model().paths()).has_value());

    // A second failure replaces the message; it never goes away on its own.
    type("server", QString());
    child<QPushButton>("save")->click();
    EXPECT_EQ(error(), u"Server, username and password are required.");

    fake.keys->findStatus = KeyStore::success;
    // Only the server is typed again. That “secret” is saved below shows that the user name and
    // password stayed in their fields through both failures.
    type("server", QStringLiteral("vpn.example.org"));
    child<QPushButton>("save")->click();
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(fake.model().config().server, u"vpn.example.org");
    EXPECT_EQ(fake.model().password(), u"secret");

    // The next showing starts without the old message.
    open();
    EXPECT_FALSE(error());
}

// Empty fields over a file that is there say why, and the save keeps the file beside the new one.
TEST(ConfigEditorViewUnreadableTest, SaysTheFileCannotBeReadAndTheSaveKeepsIt)
{
    // Does not use the fixture, whose SetUp() calls model() at once. Here the damaged file is
    // written first, so it is already there when model() is first called.
    test::SheetTestModel fake;
    const QString path = ConfigStore::filePath(fake.services.paths());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Not valid JSON because the closing brace is missing. The doubled backslash puts the six
    // characters of a JSON escape into the file, not a line break.
    ASSERT_TRUE(test::writeFile(path, "{\"server\": \"vpn.example.org\\u000a\""));
    auto *sheet = new ConfigEditorView(fake.model(), fake.window());
    test::SheetTestModel::present(*sheet);
    auto *error = sheet->findChild<QLabel *>(u"error"_s);
    ASSERT_TRUE(error->isVisible());
    // The parser's own words stand between the bracket and the line break, so the start and the
    // end of the message are checked and the middle is left open.
    EXPECT_TRUE(error->text().startsWith(u"The settings file cannot be read: it is not valid JSON ("_s))
        << error->text().toStdString();
    EXPECT_TRUE(error->text().endsWith(
        u"\nSaving keeps it beside the new file as “config.json.unreadable-” and the date."_s));
    EXPECT_TRUE(sheet->findChild<QLineEdit *>(u"server"_s)->text().isEmpty());

    QTest::keyClicks(sheet->findChild<QLineEdit *>(u"server"_s), u"vpn.example.org"_s);
    QTest::keyClicks(sheet->findChild<QLineEdit *>(u"username"_s), u"alice"_s);
    QTest::keyClicks(sheet->findChild<QLineEdit *>(u"password"_s), u"secret"_s);
    sheet->findChild<QPushButton *>(u"save"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(ConfigStore::load(fake.services.paths())->server, u"vpn.example.org"_s);
    // The name of the kept file ends in the time of the save, which the test cannot know, so it is
    // found by pattern. Exactly one copy is expected.
    const QStringList kept = QDir(QFileInfo(path).path()).entryList({u"config.json.unreadable-*"_s});
    ASSERT_EQ(kept.size(), 1);
    // Compared with the bytes written above: the unreadable file is kept as it was, not parsed and
    // written out again.
    EXPECT_EQ(test::readFile(QFileInfo(path).path() + u'/' + kept.first()),
              "{\"server\": \"vpn.example.org\\u000a\"");
}

// Holds the key store's lookup at a gate, as a keyring waiting for its unlock prompt would, and
// uses the sheet while the save is stuck there.
TEST_F(ConfigEditorViewTest, SaveWaitsForTheKeyringOnceWhileTheSheetStaysResponsive)
{
    Gate unlockPrompt;
    // Runs inside the fake's lookup, on the thread that seals. That thread stops here until open()
    // is called on the gate, while the main thread goes on.
    fake.keys->beforeFind = [&] { unlockPrompt.wait(); };
    open();
    type("server", QStringLiteral("vpn.example.org"));
    type("username", QStringLiteral("alice"));
    type("password", QStringLiteral("secret"));
    child<QPushButton>("save")->click();
    // One waiting thread means that the save has reached the key store. Checking the button before
    // that could miss the state the test is about.
    ASSERT_TRUE(test::waitUntil([&] { return unlockPrompt.waiting() == 1; }));
    EXPECT_FALSE(child<QPushButton>("save")->isEnabled());
    // The sheet still takes input meanwhile; another Return starts no second save.
    QTest::keyClicks(field("username"), QStringLiteral("x"));
    // The edit lands in the field but comes after Save was pressed, so it must not reach the saved
    // record, which is checked as “alice” below.
    EXPECT_EQ(field("username")->text(), u"alicex");
    QTest::keyClick(field("password"), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());

    // Lets the held lookup finish. The sheet can close only after this, because sealing needs the
    // key.
    unlockPrompt.open();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    // One lookup for the whole test proves that the second Return was ignored and not merely
    // queued until the first save ended.
    EXPECT_EQ(fake.keys->finds, 1);
    EXPECT_EQ(fake.model().config().username, u"alice") << "what Save was pressed on is saved";
    EXPECT_TRUE(child<QPushButton>("save")->isEnabled());
}

// Settings from another machine: their password was sealed under a key this key store has not got.
class ConfigEditorViewWithoutTheKeyTest : public ConfigEditorViewTest
{
protected:
    // Writes the settings file before the base class builds the model and the sheet, so both start
    // from a record whose password this key store cannot open.
    void SetUp() override
    {
        // A second key store in memory, separate from fake.keys. Sealing puts the key in here, and
        // it goes away when this function returns.
        MemoryKeyStore elsewhere;
        const auto sealed = SecretBox::seal(QStringLiteral("old secret"), elsewhere);
        ASSERT_TRUE(sealed.ok());
        saved = {QStringLiteral("vpn.example.org"), QStringLiteral("alice"), sealed.value(),
                 QStringLiteral("/usr/sbin/sstpc")};
        ASSERT_TRUE(ConfigStore::save(saved, fake.services.paths()).ok());
        ConfigEditorViewTest::SetUp();
    }

    // The record as written to disk, kept so the test can show that opening the sheet does not
    // alter the file.
    ConnectionConfig saved;
};

TEST_F(ConfigEditorViewWithoutTheKeyTest, OpensWithAnEmptyPasswordSayingItMustBeTypedAgain)
{
    fake.model().openConfigEditor();
    // openConfigEditor() does not finish within the call; the model raises this flag later, and
    // only then is the sheet presented.
    ASSERT_TRUE(test::waitUntil([&] { return fake.model().showConfigEditor(); }));
    open();
    EXPECT_EQ(field("server")->text(), u"vpn.example.org");
    EXPECT_EQ(field("username")->text(), u"alice");
    EXPECT_TRUE(field("password")->text().isEmpty());
    EXPECT_EQ(error(), u"The saved password cannot be opened on this machine and must be typed again.");
    // Failing to open the old password must not create a key. A key is made when a new password is
    // sealed, which the count of adds confirms further down.
    EXPECT_TRUE(fake.keys->items.isEmpty()) << "opening made a key";
    EXPECT_EQ(ConfigStore::load(fake.model().paths()), saved);

    type("password", QStringLiteral("new secret"));
    child<QPushButton>("save")->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(fake.keys->adds, 1) << "sealing makes the key";
    const std::optional<ConnectionConfig> now = ConfigStore::load(fake.model().paths());
    ASSERT_TRUE(now);
    // Opens the text from the file with this test's own key store, which shows that the new
    // password was sealed under the key just added.
    EXPECT_EQ(SecretBox::open(now->passwordEncrypted, *fake.keys).value(), u"new secret");
    open();
    EXPECT_EQ(field("password")->text(), u"new secret");
    EXPECT_FALSE(error());
}

// The symbol and the tool tip name what a click would do next, so they are checked together with
// the echo mode after each click.
TEST_F(ConfigEditorViewTest, EyeButtonShowsAndHidesThePasswordKeepingIt)
{
    open();
    auto *eye = child<QToolButton>("showPassword");
    auto *password = field("password");
    QTest::keyClicks(password, QStringLiteral("s3cr et"));
    EXPECT_EQ(eye->property("symbol").toString(), u"eye");
    EXPECT_EQ(eye->toolTip(), u"Show password");

    eye->click();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->text(), u"s3cr et");
    EXPECT_EQ(eye->property("symbol").toString(), u"eye.slash");
    EXPECT_EQ(eye->toolTip(), u"Hide password");
    // Typed while the password is readable. It must be appended to the text and still be there
    // once the field hides it again.
    QTest::keyClicks(password, QStringLiteral("!"));

    eye->click();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), u"s3cr et!");
    EXPECT_EQ(eye->property("symbol").toString(), u"eye");
    EXPECT_EQ(eye->toolTip(), u"Show password");

    // A new showing starts hidden.
    eye->click();
    // Closed with the password readable, so the next showing has something to reset.
    sheet->reject();
    open();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(eye->toolTip(), u"Show password");
}

TEST_F(ConfigEditorViewTest, ShowConfigFileRevealsTheSettingsFileAndKeepsTheSheetOpen)
{
    open();
    child<QPushButton>("showConfigFile")->click();
    // Nothing was saved in this test, so the path handed to the file manager is the place where
    // the settings belong, whether or not a file is there yet.
    EXPECT_EQ(fake.services.revealed, QStringList{ConfigStore::filePath(fake.model().paths())});
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ConfigEditorViewTest, WithoutAFileManagerShowConfigFileSaysSoInTheErrorLine)
{
    // Makes the fake desktop services refuse with this text, which the sheet is expected to show
    // unchanged in the line it also uses for failed saves.
    fake.services.fileManagerFailure = QStringLiteral("No file manager is installed to show the file.");
    open();
    child<QPushButton>("showConfigFile")->click();
    EXPECT_EQ(error(), u"No file manager is installed to show the file.");
    EXPECT_TRUE(sheet->isVisible());
}

// Pins are looked up for the text in the server field at that moment, not for the stored server,
// and typing never changes them. Forget acts at once, without Save.
TEST_F(ConfigEditorViewTest, ThePinOfTheServerAsTypedIsShownAndOnlyForgetRemovesIt)
{
    namespace certs = test::certificates;
    TrustedCertificates &trusted = fake.model().trustedCertificates();
    const ServerAddress main = ServerAddress::parse(QStringLiteral("vpn.example.org"));
    const ServerAddress other = ServerAddress::parse(QStringLiteral("vpn.example.org:8443"));
    // The same host gets two different certificates, one on the default port and one on 8443, so a
    // lookup that ignored the port would show the wrong fingerprint.
    ASSERT_TRUE(trusted.pin(main, certs::load(certs::leafPem)).ok());
    ASSERT_TRUE(trusted.pin(other, certs::load(certs::oldPem)).ok());
    store(QStringLiteral("vpn.example.org"), QStringLiteral("alice"), QStringLiteral("pw"));
    open();

    auto *pin = child<QLabel>("pinnedFingerprint");
    // “pin” is the whole row with its button, “pinnedFingerprint” the label in it. The row's
    // visibility tells whether there is a pin to forget.
    auto pinShown = [&] { return child<QWidget>("pin")->isVisible(); };
    struct Row
    {
        const char *server;
        const char *shortened; // nullptr: no pin row
        const char *full;
    };
    // The short form has the first four and the last four bytes of the fingerprint; the tool tip
    // has all of it. The third row gives the first row's result, since surrounding spaces are
    // dropped and port 443 is the default.
    const Row rows[] = {
        {"vpn.example.org", "7A:59:38:42:…:E9:19:3A:93", certs::leafFingerprint},
        // A pin belongs to host and port.
        {"vpn.example.org:8443", "7F:5E:6F:69:…:5C:AD:03:14", certs::oldFingerprint},
        {" vpn.example.org:443 ", "7A:59:38:42:…:E9:19:3A:93", certs::leafFingerprint},
        {"other.example.org", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.server);
        type("server", QString::fromUtf8(row.server));
        // An ASSERT, since the checks below make sense only when the row is shown exactly where
        // one is expected.
        ASSERT_EQ(pinShown(), row.shortened != nullptr);
        if (!row.shortened)
            continue;
        EXPECT_EQ(pin->text(), QStringLiteral("Trusted certificate: ") + QString::fromUtf8(row.shortened));
        EXPECT_EQ(pin->toolTip(), QStringLiteral("SHA-256: ") + QLatin1String(row.full));
    }
    // Typing other servers forgot nothing.
    EXPECT_TRUE(trusted.pinned(main));
    EXPECT_TRUE(trusted.pinned(other));

    type("server", QStringLiteral("vpn.example.org"));
    child<QPushButton>("forgetCertificate")->click();
    EXPECT_FALSE(pinShown());
    // The pin is gone from the store itself, though the sheet is still open and nothing was saved.
    // The pin for port 8443 must survive.
    EXPECT_FALSE(trusted.pinned(main));
    EXPECT_TRUE(trusted.pinned(other));
    EXPECT_TRUE(sheet->isVisible());

    // A pin the model writes while the sheet is open appears at once.
    ASSERT_TRUE(trusted.pin(main, certs::load(certs::oldPem)).ok());
    // The pin above was written straight to the store, past the model, so the signal that tells
    // the sheet to look again is sent by hand.
    emit fake.model().trustedCertificatesChanged();
    EXPECT_TRUE(pinShown());
    // The host without a port now has the other certificate, so the old fingerprint here shows
    // that the row was read afresh.
    EXPECT_EQ(pin->toolTip(), QStringLiteral("SHA-256: ") + QLatin1String(certs::oldFingerprint));

    // One that cannot be read is still there to forget, with why on hover.
    ASSERT_TRUE(test::writeFile(trusted.pathFor(main), "not a certificate"));
    // Again by hand, because the pin file was overwritten directly.
    emit fake.model().trustedCertificatesChanged();
    EXPECT_TRUE(pinShown());
    EXPECT_EQ(pin->text(), u"Trusted certificate: cannot be read"_s);
    EXPECT_EQ(pin->toolTip(), trusted.pathFor(main) + u" holds no certificate."_s);
    child<QPushButton>("forgetCertificate")->click();
    EXPECT_FALSE(pinShown());
    // Forget removes the file even though no certificate could be read from it.
    EXPECT_FALSE(QFileInfo::exists(trusted.pathFor(main)));
}

} // namespace

namespace {

// The preference is shown as stored, saved only by Save, and kept out of the settings file.
TEST_F(ConfigEditorViewTest, ReconnectAutomaticallyIsOffUntilSavedAndCancelKeepsItAsItWas)
{
    // A connection must be stored first, because Save refuses to go on without server, user name
    // and password.
    store(u"vpn.example.org"_s, u"alice"_s, u"pw"_s);
    open();
    auto *reconnect = child<QCheckBox>("reconnect");
    EXPECT_EQ(reconnect->text(), u"Reconnect automatically"_s);
    EXPECT_FALSE(reconnect->isChecked());
    reconnect->click();
    child<QPushButton>("cancel")->click();
    EXPECT_FALSE(fake.model().preferences().reconnectAutomatically);
    // Cancel must not even create the preferences file, which does not exist until the first save.
    EXPECT_FALSE(QFile::exists(Preferences::filePath(fake.model().paths())));

    open();
    EXPECT_FALSE(reconnect->isChecked());
    reconnect->click();
    child<QPushButton>("save")->click();
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_TRUE(fake.model().preferences().reconnectAutomatically);
    // Saving has to reach the running reconnector as well as the file, so that the choice takes
    // effect at once.
    EXPECT_TRUE(fake.model().reconnector().enabled());
    EXPECT_EQ(Preferences::load(fake.model().paths()),
              (Preferences{.reconnectAutomatically = true, .routing = {}}));
    EXPECT_TRUE(ConfigStore::load(fake.model().paths()).has_value());
    open();
    EXPECT_TRUE(reconnect->isChecked());

    // One that cannot be written keeps the sheet open with why, and the model as it was.
    const QString file = Preferences::filePath(fake.model().paths());
    // The file goes first, as a folder cannot be made under its name while it exists. The folder
    // gets one inside it so that it is not empty and cannot be replaced by a rename.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + u"/in-the-way"_s));
    reconnect->click();
    child<QPushButton>("save")->click();
    ASSERT_TRUE(test::waitUntil([&] { return error().has_value(); }));
    EXPECT_TRUE(error()->startsWith(u"Save failed: Could not write "_s + file)) << error()->toStdString();
    EXPECT_TRUE(sheet->isVisible());
    // The click before this save cleared the box. The model still says true, so a preference takes
    // hold only after it has been written.
    EXPECT_TRUE(fake.model().preferences().reconnectAutomatically);
}

// All traffic until the user lists networks; a bad entry keeps the sheet open on its field with
// what is wrong, and the list is saved in its plain form.
TEST_F(ConfigEditorViewTest, TheNetworksThroughTheVpnAreCheckedAndSavedWithTheSettings)
{
    store(u"vpn.example.org"_s, u"alice"_s, u"pw"_s);
    open();
    auto *all = child<QCheckBox>("allTraffic");
    auto *networks = child<QLineEdit>("networks");
    auto *domains = child<QLineEdit>("dnsDomains");
    EXPECT_EQ(all->text(), u"Send all traffic through the VPN"_s);
    EXPECT_TRUE(all->isChecked());
    // isVisibleTo(sheet) asks whether the field would show along with the sheet, so it tests the
    // switch between the two layouts and not whether the window is on screen.
    EXPECT_FALSE(networks->isVisibleTo(sheet));
    auto *block = child<QCheckBox>("blockIpv6");
    EXPECT_TRUE(block->isVisibleTo(sheet));
    EXPECT_FALSE(block->isChecked());
    block->click();
    // Turning this off swaps the two halves: the IPv6 box goes and the fields for networks and DNS
    // domains come.
    all->click();
    EXPECT_FALSE(block->isVisibleTo(sheet));
    EXPECT_TRUE(networks->isVisibleTo(sheet));
    EXPECT_TRUE(domains->isVisibleTo(sheet));

    child<QPushButton>("save")->click();
    // Both list fields are still empty at this point. No networks and not all traffic would leave
    // nothing for the VPN, so that is refused.
    EXPECT_EQ(error(), u"List the networks to reach through the VPN, or send all traffic through it."_s);
    networks->setText(u"10.99.0.0/24, 10.1.2.3/16"_s);
    child<QPushButton>("save")->click();
    EXPECT_EQ(error(), u"“10.1.2.3/16” is not where its network begins: did you mean 10.1.0.0/16?"_s);
    EXPECT_TRUE(networks->hasFocus());
    // Separated by a space this time, where a comma was used above; both are accepted. The
    // capitals are there to show that the saved form is in lower case.
    networks->setText(u"10.99.0.0/24 FD00::/8"_s);
    domains->setText(u"Corp.Test"_s);
    child<QPushButton>("save")->click();
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    const TunnelRouting saved{false, {u"10.99.0.0/24"_s, u"fd00::/8"_s}, {u"corp.test"_s}};
    EXPECT_EQ(fake.model().preferences().routing, saved);
    EXPECT_EQ(Preferences::load(fake.model().paths()).routing, saved);

    open();
    EXPECT_FALSE(all->isChecked());
    // Shown from the saved list, so the entries come back joined with a comma however they were
    // typed.
    EXPECT_EQ(networks->text(), u"10.99.0.0/24, fd00::/8"_s);
    EXPECT_EQ(domains->text(), u"corp.test"_s);
}

} // namespace
