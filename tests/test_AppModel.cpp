/*
 * Runs the application's model against fake services: a key store in memory, an owner check that
 * answers as told, a certificate check with a set chain, and a fake sudo that records its
 * arguments and input. The tests save settings, ask for the editor or a connection, and then
 * compare the model, the files on disk and what sudo was given. Key store answers and client
 * processes arrive through the event loop, so the tests wait for a condition instead of expecting
 * it at once. The last test leaves the fakes behind and takes a temporary account through the real
 * sudo.
 */
#include "app/AppModel.h"

#include "FakeServices.h"
#include "ProcessTreeGuard.h"
#include "app/CommandLine.h"
#include "app/DiagnosticReport.h"
#include "app/LoginItem.h"
#include "app/RemoteControl.h"
#include "components/SetupChecker.h"
#include "settings/ConfigStore.h"
#include "settings/SecretBox.h"
#include "settings/TrustedCertificates.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTimer>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One text covers both a key that does not fit and a text that is damaged.
const QString badCiphertext =
    QStringLiteral("Stored password could not be decrypted (wrong key or corrupted config).");

// Holds the fakes and at most one model over them. Files and fakes outlive the model, so a test
// can drop it and build another to play the next start of the application.
class AppModelTest : public ::testing::Test
{
protected:
    // Runs before any model exists, so each model is built from services that already carry the
    // half second.
    AppModelTest() { fake.stopGracePeriod = std::chrono::milliseconds(500); }

    // Builds the model on first use, which lets a test put files in place and set the fakes
    // beforehand. After m_model.reset() the next call reads the same files anew; a reference taken
    // before the reset must not be used again.
    AppModel &model()
    {
        if (!m_model)
            m_model = std::make_unique<AppModel>(fake.services());
        return *m_model;
    }

    // A settings file as an earlier run left it.
    void savedConfig(const ConnectionConfig &config)
    {
        // An ASSERT in a helper leaves only the helper, so after a failed save the test itself
        // still runs on.
        ASSERT_TRUE(ConfigStore::save(config, fake.paths()).ok());
    }

    // Reads the disk, not the model, and is empty when there is no settings file.
    std::optional<ConnectionConfig> fileConfig() const { return ConfigStore::load(fake.paths()); }

    // Declared before m_model and therefore destroyed after it, so the model never outlives the
    // fakes it was built on.
    test::FakeServices fake;
    std::unique_ptr<AppModel> m_model;
};

// Without a settings file the model starts from the default record. Connect then has nothing to
// connect with and turns into a request for the editor.
TEST_F(AppModelTest, MissingFileGivesTheDefaultRecordAndConnectOpensTheEditor)
{
    auto &m = model();
    EXPECT_EQ(m.config(), ConfigStore::emptyConfig(fake.paths()));
    EXPECT_FALSE(m.isConfigured());
    EXPECT_TRUE(m.password().isEmpty());
    EXPECT_FALSE(m.configError());
    // Nothing found at all: the components window is asked for at start.
    EXPECT_TRUE(m.setup().showSetup());

    m.connect(QString());
    EXPECT_TRUE(m.showConfigEditor());
    // No password is stored, so there is nothing to guard and the owner is not asked.
    EXPECT_TRUE(fake.auth->reasons.isEmpty());
    EXPECT_FALSE(m.vpn().hasProcess());
}

// Each row but the first spoils one field. The first counts as configured although the test stored
// no key, so the check asks for a sealed text and does not try to open it.
TEST_F(AppModelTest, ConfiguredNeedsServerUserAndSealedPasswordUntrimmed)
{
    const struct
    {
        const char *server, *username, *sealed;
        bool configured;
    } rows[] = {
        {"vpn.example.com", "alice", "c2VhbGVk", true},
        {"", "alice", "c2VhbGVk", false},
        {"vpn.example.com", "", "c2VhbGVk", false},
        {"vpn.example.com", "alice", "", false},
        // Refused as the editor refuses it: the file cannot be read.
        {" ", "alice", "c2VhbGVk", false},
    };
    for (const auto &row : rows) {
        savedConfig({QString::fromUtf8(row.server), QString::fromUtf8(row.username),
                     QString::fromUtf8(row.sealed), u"/usr/sbin/sstpc"_s});
        // A model of its own for each row, since model() would go on returning the one built for
        // the first.
        AppModel m(fake.services());
        EXPECT_EQ(m.isConfigured(), row.configured)
            << "server '" << row.server << "' user '" << row.username << "' sealed '" << row.sealed << "'";
    }
}

// Spaces around the server, user name and path are slips of typing, but in a password they may be
// meant, so those are kept through sealing and opening.
TEST_F(AppModelTest, SaveTrimsEverythingButThePasswordAndSealsIt)
{
    auto &m = model();
    QSignalSpy config(&m, &AppModel::configChanged);
    ASSERT_TRUE(test::saveConfig(m, u" vpn.example.com\n"_s, u"\talice "_s, u"  pass word  "_s,
                                 u" /usr/sbin/sstpc "_s)
                    .ok());
    EXPECT_EQ(m.config().server, u"vpn.example.com"_s);
    EXPECT_EQ(m.config().username, u"alice"_s);
    EXPECT_EQ(m.config().sstpcPath, u"/usr/sbin/sstpc"_s);
    EXPECT_EQ(m.password(), u"  pass word  "_s);
    EXPECT_TRUE(m.isConfigured());
    // Four values changed in one save, and listeners still hear of it once.
    EXPECT_EQ(config.count(), 1);
    EXPECT_EQ(fileConfig(), m.config());
    EXPECT_FALSE(m.config().passwordEncrypted.contains(u"pass"_s));
    // Opening the stored text with the same key store shows that the spaces were sealed too, not
    // only kept in memory.
    const auto opened = SecretBox::open(m.config().passwordEncrypted, *fake.keys);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), u"  pass word  "_s);

    // An empty password is stored as an empty text instead of being sealed. Otherwise
    // isConfigured() would see a sealed text and take the record for complete.
    ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u""_s, u"/usr/sbin/sstpc"_s).ok());
    EXPECT_TRUE(m.config().passwordEncrypted.isEmpty());
    EXPECT_FALSE(m.isConfigured());
}

// Each of the model's values says when it changes, once, and keeps quiet when an equal one is
// set again: a view refreshes for a difference only.
TEST_F(AppModelTest, SignalsComeOnChangeOnly)
{
    auto &m = model();
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    // The spy is made by a function so that it starts counting only when its row's turn comes,
    // after the signals of earlier rows.
    struct Row
    {
        const char *what;
        std::function<std::unique_ptr<QSignalSpy>()> spy;
        std::function<void()> set;
    };
    // The order matters: the rows share one model and build on each other. The password row stores
    // the password without which the configError row would open the editor instead of reaching the
    // owner check.
    const Row rows[] = {
        {"showConfigEditor",
         [&] { return std::make_unique<QSignalSpy>(&m, &AppModel::showConfigEditorChanged); },
         [&] { m.setShowConfigEditor(true); }},
        {"config", [&] { return std::make_unique<QSignalSpy>(&m, &AppModel::configChanged); },
         [&] { ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u""_s, sstpc).ok()); }},
        {"password", [&] { return std::make_unique<QSignalSpy>(&m, &AppModel::passwordChanged); },
         [&] {
             ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
         }},
        {"configError", [&] { return std::make_unique<QSignalSpy>(&m, &AppModel::configErrorChanged); },
         [&] {
             // The second call fails for the same reason and produces the same message, so it must
             // not signal again.
             fake.auth->available = false;
             fake.auth->unavailableReason = QStringLiteral("no PAM");
             m.openConfigEditor();
         }},
        {"preferences", [&] { return std::make_unique<QSignalSpy>(&m, &AppModel::preferencesChanged); },
         [&] {
             // Starts from the current preferences, so on the second call the record equals the
             // stored one and nothing is announced.
             Preferences changed = m.preferences();
             changed.reconnectAutomatically = true;
             ASSERT_TRUE(m.setPreferences(changed).ok());
         }},
        {"showSetup",
         [&] { return std::make_unique<QSignalSpy>(&m.setup(), &SetupChecker::showSetupChanged); },
         [&] { m.setup().setShowSetup(false); }},
        {"setup items", [&] { return std::make_unique<QSignalSpy>(&m.setup(), &SetupChecker::itemsChanged); },
         [&] {
             // The first recheck finds the program just put in place; the second finds the same
             // programs as before and stays quiet.
             fake.program(u"/usr/sbin/pppd"_s);
             m.recheckSetup();
         }},
        {"isEnabled",
         [&] { return std::make_unique<QSignalSpy>(&m.loginItem(), &LoginItem::isEnabledChanged); },
         [&] { m.loginItem().setEnabled(true); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto spy = row.spy();
        row.set();
        // One signal after the first call shows the change is announced; still one after the
        // second shows the equal value is not.
        EXPECT_EQ(spy->count(), 1) << "the change";
        row.set();
        EXPECT_EQ(spy->count(), 1) << "the same value again";
    }
    EXPECT_EQ(m.configError(), QStringLiteral("Can't verify your identity: no PAM"));
    EXPECT_TRUE(m.loginItem().isEnabled());
}

// The window comes forward each time the editor is asked for, also while its flag is set already.
TEST_F(AppModelTest, AskingForTheEditorAgainAsksForTheWindowAgain)
{
    auto &m = model();
    QSignalSpy asked(&m, &AppModel::attentionAsked);
    QSignalSpy shown(&m, &AppModel::showConfigEditorChanged);
    // With nothing configured, connect() is itself a request for the editor. It raises the flag,
    // and openConfigEditor() then finds it raised.
    m.connect(QString());
    m.openConfigEditor();
    EXPECT_TRUE(m.showConfigEditor());
    EXPECT_EQ(shown.count(), 1);
    // One request from connect() and one from openConfigEditor(), against a single change of the
    // flag.
    EXPECT_EQ(asked.count(), 2);
}

// Sealing comes before anything is stored. When the key store refuses, the record, the password in
// memory and the disk all stay as they were.
TEST_F(AppModelTest, FailedSealingChangesNothingAndSavesNothing)
{
    auto &m = model();
    const ConnectionConfig before = m.config();
    // The fake returns this status for the lookup and the text below for the status; the error
    // shown to the user joins the two.
    fake.keys->findStatus = -25308;
    fake.keys->messages[-25308] = u"User interaction is not allowed."_s;
    const auto result =
        test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, u"/usr/sbin/sstpc"_s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), u"Keyring error -25308: User interaction is not allowed."_s);
    EXPECT_EQ(m.config(), before);
    EXPECT_TRUE(m.password().isEmpty());
    EXPECT_FALSE(fileConfig());
}

// With no sealed password there is nothing to reveal, so the editor opens within the call and no
// wait is needed.
TEST_F(AppModelTest, EditorWithoutStoredPasswordOpensWithoutAskingTheOwner)
{
    model().openConfigEditor();
    EXPECT_TRUE(model().showConfigEditor());
    EXPECT_TRUE(fake.auth->reasons.isEmpty());
}

// Once a password is stored the editor would show it, so two steps come first: the owner check,
// then the opening of the sealed text. If the first is refused, the second is not reached.
TEST_F(AppModelTest, EditorOpensOnlyAfterTheOwnerCheckAndTheOpening)
{
    auto &m = model();
    ASSERT_TRUE(
        test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, fake.program(u"/usr/sbin/sstpc"_s))
            .ok());

    // A new run: the password is sealed on disk and not yet opened.
    m_model.reset();
    auto &fresh = model();
    fake.auth->succeeds = false;
    fresh.openConfigEditor();
    // Nothing is expected to happen, so there is no condition to wait for. The short spin gives a
    // late answer time to arrive and be noticed.
    test::spin(50);
    EXPECT_EQ(fake.auth->reasons, QStringList{u"open the VPN connection config"_s});
    EXPECT_FALSE(fresh.showConfigEditor());
    // A refused check is the user's own answer and not a fault, so it leaves no error message.
    EXPECT_FALSE(fresh.configError());
    EXPECT_TRUE(fresh.password().isEmpty());

    fake.auth->succeeds = true;
    fresh.openConfigEditor();
    ASSERT_TRUE(test::waitUntil([&] { return fresh.showConfigEditor(); }));
    EXPECT_EQ(fresh.password(), u"secret"_s);

    // Opened once, the password is not asked of the key store again.
    const int finds = fake.keys->finds;
    // The editor is closed and a connection started: both now work from the password already held
    // in memory, so the count of lookups stays the same.
    fresh.setShowConfigEditor(false);
    fresh.connect(QString());
    EXPECT_EQ(fake.keys->finds, finds);
    fresh.vpn().disconnect();
    test::waitUntil([&] { return !fresh.vpn().hasProcess(); });
}

// Each row is a way in which opening the password fails, tried from Connect and from Edit Config.
// The reason is always told and nothing stored is lost. The editor opens wherever typing the
// password again can help, and always when it was asked for.
TEST_F(AppModelTest, AStoredPasswordThatCannotBeOpenedNeverLocksTheUserOut)
{
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    // Sealing with a second key store gives a well-formed text whose key the model's own store
    // does not hold.
    MemoryKeyStore elsewhere;
    const QString sealedElsewhere = SecretBox::seal(u"secret"_s, elsewhere).value();
    const QString keyMissing =
        QStringLiteral("The saved password cannot be opened on this machine and must be typed again.");
    const QString locked = QStringLiteral("Keyring error -128: The keyring is locked");
    const MemoryKeyStore::Key keyItem{QString::fromUtf8(SecretBox::keyService),
                                      QString::fromUtf8(SecretBox::keyAccount)};
    const struct
    {
        const char *name;
        QString sealed;
        std::optional<QByteArray> storedKey; // nothing: the key store has no key item
        qint32 findStatus;
        QString message;
        // False only for the locked keyring: there the saved password is still good, and unlocking
        // helps where typing it again is not called for.
        bool connectOpensTheEditor;
    } rows[] = {
        {"key item gone", sealedElsewhere, std::nullopt, KeyStore::success, keyMissing, true},
        {"another key", sealedElsewhere, QByteArray(32, 'k'), KeyStore::success, badCiphertext, true},
        {"damaged text", u"not base64!"_s, QByteArray(32, 'k'), KeyStore::success, badCiphertext, true},
        // The user turned the unlock down: Connect stops with the reason, Edit Config still opens.
        {"keyring locked", sealedElsewhere, QByteArray(32, 'k'), KeyStore::userCanceled, locked, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets the key item, the status and the counter afresh, so nothing carries over
        // from the one before.
        fake.keys->items.clear();
        if (row.storedKey)
            fake.keys->items.insert(keyItem, {u"Zelvo config key"_s, *row.storedKey});
        fake.keys->findStatus = row.findStatus;
        fake.keys->adds = 0;
        const ConnectionConfig saved{u"vpn.example.com"_s, u"alice"_s, row.sealed, sstpc};
        savedConfig(saved);

        for (const bool viaConnect : {false, true}) {
            SCOPED_TRACE(viaConnect ? "Connect" : "Edit Config");
            // A model per way in, because one that has already failed would show its old error and
            // end the waits below too early.
            AppModel m(fake.services());
            if (viaConnect)
                m.connect(QString());
            else
                m.openConfigEditor();
            ASSERT_TRUE(test::waitUntil([&] { return m.configError().has_value(); }));
            ASSERT_TRUE(test::waitUntil([&] { return !m.keyringBusy(); }));
            // The error may come before the rest of the work is done. The extra turn of the event
            // loop would bring up an editor or a client that should not appear.
            test::spin(20);
            // Edit Config leads to the editor in each row. Connect does so by the row's flag: for
            // the locked keyring the expression is false || false, so the editor stays closed.
            EXPECT_EQ(m.showConfigEditor(), !viaConnect || row.connectOpensTheEditor);
            EXPECT_EQ(m.configError(), row.message);
            EXPECT_EQ(m.passwordFailure(), row.message);
            EXPECT_TRUE(m.password().isEmpty());
            EXPECT_FALSE(m.vpn().hasProcess());
            // Nothing else is lost: the record and its sealed text stay until a new password is saved.
            EXPECT_EQ(m.config(), saved);
            EXPECT_EQ(fileConfig(), saved);
            // A new key made here could not open the old text, and would only hide that the right
            // one is missing.
            EXPECT_EQ(fake.keys->adds, 0) << "opening never makes a key";
        }
    }

    // A new password typed into the editor makes the key, if there is none, and connects.
    fake.keys->items.clear();
    // The last row left the key store refusing. With success and no items it now stands for a
    // machine whose key is simply gone.
    fake.keys->findStatus = KeyStore::success;
    savedConfig({u"vpn.example.com"_s, u"alice"_s, sealedElsewhere, sstpc});
    auto &m = model();
    m.connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return m.showConfigEditor(); }));
    ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"typed again"_s, sstpc).ok());
    // Counted from the zero set in the last row, so the one key comes from this save and not from
    // the failed opening before it.
    EXPECT_EQ(fake.keys->adds, 1);
    EXPECT_FALSE(m.configError());
    EXPECT_FALSE(m.passwordFailure());
    EXPECT_EQ(SecretBox::open(fileConfig()->passwordEncrypted, *fake.keys).value(), u"typed again"_s);
}

// The key store may wait for the user to unlock it, so the lookup must not block the event loop.
// The test holds the lookup at a gate and watches the loop go on.
TEST_F(AppModelTest, TheMainThreadAnswersWhileTheKeyStoreHoldsItsReply)
{
    // Runs until stopped: a client that ended at once could come and go unseen.
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s, u"exec sleep 30"_s);
    fake.program(u"/usr/sbin/pppd"_s);
    ASSERT_TRUE(test::saveConfig(model(), u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
    // The save leaves the password known to this model. Only a new one has to ask the key store.
    m_model.reset();
    Gate unlockPrompt;
    fake.keys->beforeFind = [&] { unlockPrompt.wait(); };
    const int finds = fake.keys->finds;
    auto &m = model();
    QSignalSpy busy(&m, &AppModel::keyringBusyChanged);

    m.connect(QString());
    // Busy already when connect() returns, before the lookup has begun, so a second click cannot
    // slip in between.
    EXPECT_TRUE(m.keyringBusy());
    // The ticks below prove something only once a lookup is really held at the gate.
    ASSERT_TRUE(test::waitUntil([&] { return unlockPrompt.waiting() == 1; }));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    EXPECT_TRUE(test::waitUntil([&] { return ticks >= 5; })) << "the event loop stood still";
    // Clicked again meanwhile: nothing more is asked of the key store or the owner.
    m.connect(QString());
    m.openConfigEditor();
    test::spin(20);
    EXPECT_TRUE(fake.auth->reasons.isEmpty());
    EXPECT_FALSE(m.vpn().hasProcess());
    // One signal so far, for becoming busy; the second comes when the gate has opened and the
    // answer is in.
    EXPECT_EQ(busy.count(), 1);

    unlockPrompt.open();
    ASSERT_TRUE(test::waitUntil([&] { return m.vpn().hasProcess(); }));
    EXPECT_FALSE(m.keyringBusy());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(m.password(), u"secret"_s);
    // Two calls of connect() and one of openConfigEditor() made a single lookup between them.
    EXPECT_EQ(fake.keys->finds, finds + 1);
    m.vpn().disconnect();
    ASSERT_TRUE(test::waitUntil([&] { return !m.vpn().hasProcess(); }));
}

// When the check cannot run at all, the editor stays closed and the message names the cause, or
// says "unknown error" if none is given.
TEST_F(AppModelTest, UnavailableOwnerCheckSaysWhy)
{
    savedConfig({u"vpn.example.com"_s, u"alice"_s, u"c2VhbGVk"_s, u"/usr/sbin/sstpc"_s});
    auto &m = model();
    fake.auth->available = false;
    fake.auth->unavailableReason = u"PAM could not start"_s;
    m.openConfigEditor();
    EXPECT_EQ(m.configError(), u"Can't verify your identity: PAM could not start"_s);
    fake.auth->unavailableReason.clear();
    m.openConfigEditor();
    EXPECT_EQ(m.configError(), u"Can't verify your identity: unknown error"_s);
    EXPECT_FALSE(m.showConfigEditor());
    // The fake notes a reason for each question it is asked; an empty list means the model gave up
    // before asking.
    EXPECT_TRUE(fake.auth->reasons.isEmpty());
}

TEST_F(AppModelTest, CorruptedSealedTextStopsConnect)
{
    savedConfig({u"vpn.example.com"_s, u"alice"_s, u"not base64!"_s, fake.program(u"/usr/sbin/sstpc"_s)});
    auto &m = model();
    m.connect(QString());
    ASSERT_TRUE(test::waitUntil([&] { return m.configError().has_value(); }));
    EXPECT_EQ(m.configError(), badCiphertext);
    EXPECT_FALSE(m.vpn().hasProcess());
    // The password is opened before the tunnel is started, so the failed attempt leaves no trace
    // in the connection's log.
    EXPECT_TRUE(m.vpn().log().isEmpty());
}

// The saved path points to nothing. Connect looks for the client again, stores the path it finds
// and starts that one in the same go.
TEST_F(AppModelTest, ConnectAdoptsTheClientTheCheckFindsElsewhere)
{
    fake.program(u"/usr/sbin/pppd"_s);
    {
        // The block ends only the reference. m_model keeps the model, so the one that connects
        // below was started when no client was there.
        auto &m = model();
        ASSERT_TRUE(
            test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, u"/nonexistent/sstpc"_s).ok());
    }
    // The client appears only after start, so it is connect that must look for it.
    const QString found = fake.program(u"/usr/sbin/sstpc"_s);
    auto &m = model();
    m.connect(QString());
    ASSERT_TRUE(m.vpn().hasProcess()) << m.vpn().log().toStdString();
    EXPECT_EQ(m.config().sstpcPath, found);
    EXPECT_EQ(fileConfig()->sstpcPath, found);
    // The fake client ends by itself. What sudo was given is read only after that, when it has
    // surely been written.
    ASSERT_TRUE(test::waitUntil([&] { return !m.vpn().hasProcess(); }));
    const QStringList words = fake.sudoArgs();
    ASSERT_FALSE(words.isEmpty());
    // With no administrator password sudo gets -n, which makes it fail instead of prompting, and
    // -- keeps the client's own options from being read as sudo's.
    EXPECT_EQ(words.mid(0, 3), QStringList({u"-n"_s, u"--"_s, found}));
    EXPECT_EQ(words.at(9), u"alice"_s);
    EXPECT_EQ(words.at(10), u"vpn.example.com"_s);
}

TEST_F(AppModelTest, ConnectWithoutAnyClientOpensTheComponentsWindow)
{
    auto &m = model();
    ASSERT_TRUE(
        test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, u"/nonexistent/sstpc"_s).ok());
    // Lowered first, so that the flag seen below can only have been raised by connect().
    m.setup().setShowSetup(false);
    m.connect(QString());
    EXPECT_TRUE(m.setup().showSetup());
    EXPECT_FALSE(m.vpn().hasProcess());
    EXPECT_TRUE(m.vpn().log().isEmpty());
}

// A throwaway self-signed certificate for the server's name.
QSslCertificate selfSigned(const QString &folder, const QString &name)
{
    // Runs the openssl tool, and a null certificate stands for any failure, such as a missing tool
    // or a run of more than 30 seconds. Callers have to check for it before use.
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                   u"/CN=vpn.example.com"_s, u"-keyout"_s, folder + u"/"_s + name + u".key"_s, u"-out"_s,
                   folder + u"/"_s + name + u".pem"_s});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return QSslCertificate();
    const QList<QSslCertificate> made = QSslCertificate::fromPath(folder + u"/"_s + name + u".pem"_s);
    return made.isEmpty() ? QSslCertificate() : made.first();
}

// Follows a first meeting with a self-signed certificate: connect() stops with a review, trusting
// it writes the pin and starts the client, and the client is given that file to check against.
TEST_F(AppModelTest, UntrustedCertificateIsAskedAboutThenPinnedAndHandedToTheClient)
{
    const QSslCertificate served = selfSigned(fake.dir.path(), u"served"_s);
    ASSERT_FALSE(served.isNull());
    // The check reports what the server showed and what is wrong with it. Whether that stops the
    // connection is left to the code under test.
    fake.certificate->chain = {served};
    fake.certificate->errors = {QSslError(QSslError::SelfSignedCertificate, served)};
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    auto &m = model();
    ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
    QSignalSpy trustChanges(&m, &AppModel::trustedCertificatesChanged);

    m.connect(QString());
    EXPECT_FALSE(m.vpn().hasProcess());
    EXPECT_FALSE(QFileInfo::exists(fake.path(u"args"_s))) << "nothing may start before the user decides";
    ASSERT_TRUE(m.vpn().certificateReview());
    EXPECT_FALSE(m.vpn().certificateReview()->changed());
    EXPECT_EQ(m.vpn().certificateReview()->presented(), served);
    ASSERT_TRUE(m.vpn().outcome());
    EXPECT_EQ(m.vpn().outcome()->cause, OutcomeCause::certificateUntrusted);
    // Asking is not trusting: as long as the review is open, nothing is pinned.
    EXPECT_FALSE(m.pinnedFingerprint(u"vpn.example.com"_s));

    ASSERT_TRUE(m.trustReviewedCertificate().ok());
    EXPECT_EQ(trustChanges.count(), 1);
    EXPECT_FALSE(m.vpn().certificateReview());
    // The file name is built from host and port. The address named no port, so 443, the default,
    // is filled in.
    const QString pin = fake.path(u"home/config/Zelvo/trusted/vpn.example.com_443.pem"_s);
    // Qt reports the owner's rights and those of the current user separately, so both appear here.
    // Together they amount to mode 0600, with nothing for group or others.
    EXPECT_EQ(QFileInfo(pin).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(pin).path()).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ExeOwner | QFile::ReadUser |
                                                                  QFile::WriteUser | QFile::ExeUser);
    // Asking with the port written out finds the pin made without it, as both name the same server
    // and port.
    EXPECT_EQ(m.pinnedFingerprint(u"vpn.example.com:443"_s), sha256Fingerprint(served));
    EXPECT_FALSE(m.pinnedFingerprint(u"vpn.example.com:8443"_s)) << "a pin belongs to one host and port";

    // The trust connects at once; the client checks the chain against the pinned file alone.
    ASSERT_TRUE(test::waitUntil([&] { return !m.vpn().hasProcess(); }));
    const QStringList words = fake.sudoArgs();
    ASSERT_EQ(words.size(), 24);
    // The option and its file are two separate words, and the path is the one the pin was just
    // written to.
    EXPECT_EQ(words.mid(6, 2), QStringList({u"--ca-cert"_s, pin}));
    // The client must refuse a certificate that does not match; this option would let it go on
    // with a warning.
    EXPECT_FALSE(words.contains(u"--cert-warn"_s));
}

// A pin exists and the server now shows another certificate. Both are put before the user, and the
// old pin counts until the new certificate is trusted.
TEST_F(AppModelTest, ChangedCertificateStopsBeforeAnyProcessUntilTheNewOneIsTrusted)
{
    const QSslCertificate before = selfSigned(fake.dir.path(), u"before"_s);
    const QSslCertificate after = selfSigned(fake.dir.path(), u"after"_s);
    ASSERT_FALSE(before.isNull() || after.isNull());
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    auto &m = model();
    ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
    // Pinned directly, so the model meets the change without an earlier connection and its review.
    ASSERT_TRUE(m.trustedCertificates().pin(ServerAddress::parse(u"vpn.example.com"_s), before).ok());

    fake.certificate->chain = {after};
    fake.certificate->errors = {QSslError(QSslError::SelfSignedCertificate, after)};
    m.connect(QString());
    EXPECT_FALSE(m.vpn().hasProcess());
    EXPECT_FALSE(QFileInfo::exists(fake.path(u"args"_s)));
    ASSERT_TRUE(m.vpn().certificateReview());
    ASSERT_TRUE(m.vpn().certificateReview()->changed());
    // The review carries the old certificate as well, so a view can set the two side by side.
    EXPECT_EQ(*m.vpn().certificateReview()->previous, before);
    EXPECT_EQ(m.vpn().outcome()->cause, OutcomeCause::certificateChanged);
    // Until the user says so, the old pin stays.
    EXPECT_EQ(m.pinnedFingerprint(u"vpn.example.com"_s), sha256Fingerprint(before));

    ASSERT_TRUE(m.trustReviewedCertificate().ok());
    EXPECT_EQ(m.pinnedFingerprint(u"vpn.example.com"_s), sha256Fingerprint(after));
    ASSERT_TRUE(test::waitUntil([&] { return !m.vpn().hasProcess(); }));
    EXPECT_TRUE(fake.sudoArgs().contains(u"--ca-cert"_s));

    // Returns whether there was a pin to remove: true the first time, false the second.
    EXPECT_TRUE(m.forgetPinnedCertificate(u"vpn.example.com"_s));
    EXPECT_FALSE(m.pinnedFingerprint(u"vpn.example.com"_s));
    EXPECT_FALSE(m.forgetPinnedCertificate(u"vpn.example.com"_s));
}

// The server is tried before sudo is, so nobody is asked for an administrator password for a
// server that does not answer.
TEST_F(AppModelTest, UnreachableServerEndsAtTheCheckWithoutSudo)
{
    fake.certificate->failure = ServerCertificateCheck::Failure::noAnswer;
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    auto &m = model();
    ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com:4433"_s, u"alice"_s, u"secret"_s, sstpc).ok());
    m.connect(QString());
    EXPECT_FALSE(m.vpn().hasProcess());
    EXPECT_FALSE(QFileInfo::exists(fake.path(u"args"_s)));
    ASSERT_TRUE(m.vpn().outcome());
    EXPECT_EQ(m.vpn().outcome()->cause, OutcomeCause::noAnswer);
    // The port typed after the host travels through to the outcome, so a message can name 4433 and
    // not the default.
    EXPECT_EQ(m.vpn().outcome()->port, 4433);
    EXPECT_EQ(m.vpn().lastExit(), u"Not started"_s);
}

// What the settings file's place may hold, and what must be said of it.
struct Damage
{
    const char *name;
    // Called with a folder that exists and is empty, and must leave something at the path, since
    // the test looks it up right afterwards.
    std::function<void(const QString &path)> make;
    // Only the beginning of the expected text, so that the JSON parser's own words and position
    // may follow.
    QString reason;
};

// ASSERT needs a function that returns nothing, and a failure here ends only this helper, not the
// test that called it.
void writeDamaged(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(test::writeFile(path, bytes));
}

// A complete, valid record. Most cases cut or alter it in one place, so the reason reported can
// only come from that one change.
const QByteArray savedFile =
    R"({"passwordEncrypted":"c2VhbGVk","server":"vpn.example.com","sstpcPath":"/usr/sbin/sstpc","username":"alice"})";

// Each gives the state "cannot be read" with its reason, in the window's words, --status and the
// report; the first save keeps whatever was there beside the new file, and works.
TEST_F(AppModelTest, ADamagedSettingsFileSaysWhyAndIsKeptBesideTheFirstSave)
{
    // Permission bits do not stop root, so the case that relies on them is left out for it.
    const bool root = ::geteuid() == 0;
    // Each case has one thing wrong. The 100 MiB file, for instance, is the valid record with
    // blanks before its closing brace: still good JSON, so only the size limit can turn it down.
    const Damage cases[] = {
        {"truncated", [](const QString &p) { writeDamaged(p, savedFile.left(60)); },
         u"it is not valid JSON ("_s},
        {"wrong type",
         [](const QString &p) { writeDamaged(p, QByteArray(savedFile).replace("\"alice\"", "[\"alice\"]")); },
         u"“username” is not a text"_s},
        {"empty", [](const QString &p) { writeDamaged(p, {}); }, u"it is empty"_s},
        {"random bytes",
         [](const QString &p) { writeDamaged(p, QByteArray::fromHex("7b22fe00ff9d0a1b5b324a")); },
         u"it is not valid JSON ("_s},
        {"100 MiB",
         [](const QString &p) { writeDamaged(p, savedFile.chopped(1) + QByteArray(100 << 20, ' ') + '}'); },
         u"it is larger than 1 MiB"_s},
        {"deeply nested",
         [](const QString &p) {
             // The brackets are balanced, 5000 opened and 5000 closed, so depth alone is the
             // fault.
             writeDamaged(p, "{\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + '}');
         },
         u"it is not valid JSON (too deeply nested document"_s},
        {"a forged line in the server",
         [](const QString &p) {
             // The doubled backslash puts an escaped line break into the JSON. The file parses,
             // and the server's name then holds a real one; printed as it is, it would add a line
             // of its own to the status text.
             writeDamaged(
                 p, QByteArray(savedFile).replace("vpn.example.com", "vpn.example.com\\nState: Connected"));
         },
         u"“server” is refused: The server must not contain control characters."_s},
        {"a 70,000-character server",
         [](const QString &p) {
             writeDamaged(p, QByteArray(savedFile).replace("vpn.example.com", QByteArray(70000, 'v')));
         },
         u"“server” is refused: The server must be a host name"_s},
        {"mode 000",
         [](const QString &p) {
             // Written first and closed off afterwards, since a file of mode 000 could no longer
             // be opened for writing.
             writeDamaged(p, savedFile);
             ::chmod(QFile::encodeName(p).constData(), 0);
         },
         u"it cannot be read: Permission denied"_s},
        {"a FIFO", [](const QString &p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         u"it is a named pipe (FIFO)"_s},
        {"a folder", [](const QString &p) { ASSERT_TRUE(QDir().mkpath(p + u"/inside"_s)); },
         u"it is a folder"_s},
        {"a dangling symbolic link",
         [](const QString &p) { ASSERT_TRUE(QFile::link(QFileInfo(p).path() + u"/gone.json"_s, p)); },
         u"it is a symbolic link to a file that does not exist"_s},
    };
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    const QString path = ConfigStore::filePath(fake.paths());
    const QString folder = QFileInfo(path).path();
    for (const Damage &damage : cases) {
        SCOPED_TRACE(damage.name);
        if (root && QByteArray(damage.name) == "mode 000")
            continue; // root reads any file
        // The old model goes before its folder is emptied, and the next call of model() has to
        // read the damaged file as a new start would.
        m_model.reset();
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        damage.make(path);
        // lstat looks at the entry itself. stat would follow the dangling link and fail, and the
        // inode is needed later to recognise the same entry.
        struct stat before = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        // A file this user may not read holds what was written to it.
        const QByteArray bytes = !S_ISREG(before.st_mode)     ? QByteArray()
                                 : (before.st_mode & S_IRUSR) ? test::readFile(path)
                                                              : savedFile;

        AppModel &m = model();
        ASSERT_TRUE(m.settingsProblem());
        EXPECT_TRUE(m.settingsProblem()->startsWith(damage.reason)) << m.settingsProblem()->toStdString();
        EXPECT_EQ(m.settingsMessage(), u"The settings file cannot be read: "_s + *m.settingsProblem());
        EXPECT_FALSE(m.isConfigured());
        // Even where the server could be read and another field is at fault, nothing of a refused
        // file is taken over.
        EXPECT_TRUE(m.config().server.isEmpty());
        // --status says so beside the server, which it leaves unset; no line is forged.
        const RemoteStatus status = RemoteStatus::of(m);
        EXPECT_EQ(status.settingsProblem, *m.settingsProblem());
        const QString text = CommandLine::statusText(status, QDateTime::currentDateTimeUtc());
        EXPECT_TRUE(
            text.contains(u"\nServer:\nSettings file: cannot be read: "_s + *m.settingsProblem() + u'\n'))
            << text.toStdString();
        EXPECT_FALSE(text.contains(u"State: Connected"_s));
        // The problem has to survive the way through JSON, so that a reader of the passed-on
        // status sees the same words.
        EXPECT_EQ(RemoteStatus::fromJson(status.toJson())->settingsProblem, status.settingsProblem);
        EXPECT_TRUE(DiagnosticReport::of(m).contains(u"  Settings file: cannot be read: "_s +
                                                     *m.settingsProblem() + u'\n'));
        // The start's own save of the client's path leaves the file alone.
        struct stat after = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        // A save that replaces the file would leave another inode at this path, even with equal
        // contents.
        EXPECT_EQ(after.st_ino, before.st_ino);
        // The pattern needs a dot after "json", so config.json itself is not listed. QDir::System
        // is needed to see FIFOs and broken links, which a plain listing leaves out.
        EXPECT_EQ(QDir(folder).entryList({u"config.json.*"_s}, QDir::AllEntries | QDir::System),
                  QStringList());

        // This is the user's own save: it moves the unreadable entry aside and then writes a new
        // file in its place.
        ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u""_s, sstpc).ok());
        EXPECT_FALSE(m.settingsProblem());
        EXPECT_EQ(ConfigStore::load(fake.paths())->server, u"vpn.example.com"_s);
        const QStringList kept =
            QDir(folder).entryList({u"config.json.unreadable-*"_s}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(kept.size(), 1);
        // The name ends in a date of eight digits and a time of six.
        EXPECT_TRUE(QRegularExpression(u"^config\\.json\\.unreadable-\\d{8}-\\d{6}$"_s)
                        .match(kept.first())
                        .hasMatch())
            << kept.first().toStdString();
        const QString copy = folder + u'/' + kept.first();
        struct stat aside = {};
        ASSERT_EQ(::lstat(QFile::encodeName(copy).constData(), &aside), 0);
        // The same inode means the entry was renamed and not copied. That is what lets a FIFO, a
        // folder or a link be kept, and a file that cannot be read.
        EXPECT_EQ(aside.st_ino, before.st_ino) << "what was there, itself";
        EXPECT_EQ(aside.st_mode, before.st_mode);
        // The contents can be compared only for a regular file; opening the FIFO would wait for a
        // writer. The mode was checked above, so it may now be changed to make the file readable.
        if (S_ISREG(before.st_mode)) {
            ::chmod(QFile::encodeName(copy).constData(), 0600);
            EXPECT_EQ(test::readFile(copy), bytes);
        }
        if (S_ISLNK(before.st_mode)) {
            // The link still names its missing target, so it was moved as a link.
            EXPECT_EQ(QFileInfo(copy).symLinkTarget(), folder + u"/gone.json"_s);
        }
        if (S_ISDIR(before.st_mode)) {
            EXPECT_TRUE(QFileInfo::exists(copy + u"/inside"_s));
        }

        // The next save replaces the file as always, and keeps nothing more.
        ASSERT_TRUE(test::saveConfig(m, u"vpn2.example.com"_s, u"alice"_s, u""_s, sstpc).ok());
        // One entry, the one kept by the first save: the file replaced now was readable and needs
        // no copy.
        EXPECT_EQ(QDir(folder).entryList({u"config.json.*"_s}, QDir::AllEntries | QDir::System).size(), 1);
        // A new model reads from disk, so the last two checks show that the file written is a good
        // one.
        m_model.reset();
        EXPECT_FALSE(model().settingsProblem());
        EXPECT_EQ(model().config().server, u"vpn2.example.com"_s);
    }
}

// A folder the file cannot be kept in stops the save, in words, with everything as it was.
TEST_F(AppModelTest, ASaveThatCannotKeepTheUnreadableFileSaysSoAndChangesNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const QString path = ConfigStore::filePath(fake.paths());
    const QString folder = QFileInfo(path).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    writeDamaged(path, "{");
    AppModel &m = model();
    ASSERT_TRUE(m.settingsProblem());
    // Mode 0500 lets the folder be read and entered but not changed. The file can still be read,
    // while renaming it or making another is refused.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    // The result is kept and checked only after the folder's rights are back, so a failed
    // assertion cannot leave behind a folder that resists removal.
    const auto saved =
        test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u""_s, fake.program(u"/usr/sbin/sstpc"_s));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().startsWith(u"Could not keep the settings file that cannot be read as "_s +
                                         path + u".unreadable-"_s))
        << saved.error().toStdString();
    EXPECT_TRUE(saved.error().endsWith(u": Permission denied"_s));
    EXPECT_EQ(test::readFile(path), "{");
    // The problem stays on record, so the next save again tries to keep the file before writing.
    EXPECT_TRUE(m.settingsProblem());
}

// A FIFO in the place of either file, which an open would wait on for a writer, is read as what it
// is, and the start goes on.
TEST_F(AppModelTest, AFifoInPlaceOfTheSettingsOrThePreferencesDoesNotHoldUpTheStart)
{
    const QString folder = QFileInfo(ConfigStore::filePath(fake.paths())).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both are in place before model() is first called, because the files are read while the model
    // is being built.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Preferences::filePath(fake.paths())).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(ConfigStore::filePath(fake.paths())).constData(), 0600), 0);
    AppModel &m = model();
    EXPECT_EQ(m.settingsProblem(), u"it is a named pipe (FIFO)"_s);
    EXPECT_EQ(m.preferencesProblem(), u"it is a named pipe (FIFO)"_s);
    // Unreadable preferences fall back to the defaults, so the application stays usable.
    EXPECT_EQ(m.preferences(), Preferences());
    EXPECT_TRUE(DiagnosticReport::of(m).contains(
        u"  Preferences file: cannot be read, its defaults apply: it is a named pipe (FIFO)\n"_s));

    // Changed preferences keep the FIFO beside them and are written.
    Preferences changed;
    changed.reconnectAutomatically = true;
    ASSERT_TRUE(m.setPreferences(changed).ok());
    EXPECT_FALSE(m.preferencesProblem());
    // Read back from disk, which shows that a regular file now stands where the FIFO was.
    EXPECT_EQ(Preferences::read(fake.paths()).preferences, changed);
    EXPECT_EQ(QDir(folder).entryList({u"preferences.json.unreadable-*"_s}, QDir::System).size(), 1);
}

// Command lines can be seen by other users of the machine, so neither the administrator's password
// nor the tunnel's may appear among sudo's arguments.
TEST_F(AppModelTest, AdministratorPasswordTravelsOnStandardInputOnly)
{
    const QString sstpc = fake.program(u"/usr/sbin/sstpc"_s);
    fake.program(u"/usr/sbin/pppd"_s);
    auto &m = model();
    ASSERT_TRUE(test::saveConfig(m, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, sstpc).ok());
    EXPECT_FALSE(m.setup().showSetup());
    m.connect(u"admin pw"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !m.vpn().hasProcess(); }));
    // The password and one line break, which ends it for sudo. The exact comparison also shows
    // that the tunnel's password was not sent along.
    EXPECT_EQ(test::readFile(fake.dir.filePath(u"stdin"_s)), "admin pw\n");
    EXPECT_EQ(fake.sudoArgs().size(), 26);
    EXPECT_FALSE(fake.sudoArgs().join(u' ').contains(u"admin pw"_s));
    EXPECT_FALSE(fake.sudoArgs().join(u' ').contains(u"secret"_s));
}

} // namespace

namespace {

// A throwaway account whose sudo rule asks for its password before it may run one fake client.
class SudoAccount
{
public:
    // A constructor cannot report through ASSERT, so each step feeds the created flag, and the
    // caller must check it before using the account.
    SudoAccount(const QString &account, const QString &password, const QString &client)
        : name(account), sudoers(u"/etc/sudoers.d/"_s + account)
    {
        // chpasswd takes "name:password" on its standard input, which keeps the password off the
        // command line. It runs only if useradd succeeded.
        created = run(u"/usr/sbin/useradd"_s,
                      {u"--no-create-home"_s, u"--shell"_s, u"/usr/sbin/nologin"_s, name}) == 0 &&
                  run(u"/usr/sbin/chpasswd"_s, {}, (name + u':' + password).toUtf8()) == 0;
        QFile rule(sudoers);
        if (created && rule.open(QIODevice::WriteOnly)) {
            // The rule has no NOPASSWD, so sudo asks for the account's password, and it allows
            // this one client and nothing else.
            rule.write((name + u" ALL=(root) "_s + client + u"\n"_s).toUtf8());
            rule.close();
            // Mode 0440, the usual one for sudo's rule files.
            rule.setPermissions(QFile::ReadOwner | QFile::ReadGroup);
        }
        // Checks this file's syntax only. A broken rule file could disturb sudo for the whole
        // machine, so the test goes no further with one.
        created = created && run(u"/usr/sbin/visudo"_s, {u"-c"_s, u"-q"_s, u"-f"_s, sudoers}) == 0;
    }
    // Also runs when the set-up stopped halfway, so results are ignored. The rule goes first, then
    // the account, then the records sudo keeps by account name.
    ~SudoAccount()
    {
        QFile::remove(sudoers);
        run(u"/usr/sbin/userdel"_s, {name});
        QDir(u"/run/sudo/ts"_s).remove(name);
        QDir(u"/var/lib/sudo/lectured"_s).remove(name);
    }

    // Gives the program's exit code, or -1 if it did not start, crashed or took more than 30
    // seconds. Callers therefore compare with 0.
    static int run(const QString &program, const QStringList &args, const QByteArray &input = {})
    {
        QProcess p;
        p.start(program, args);
        p.write(input);
        // Programs such as chpasswd read to the end of their input and would wait forever on an
        // open channel.
        p.closeWriteChannel();
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString name;
    QString sudoers;
    bool created = false;
};

// One line of the probe's output, taken apart: whether a password was needed, how the attempt
// ended, and its log.
struct Attempt
{
    bool needsAdmin;
    QString lastExit;
    QString log;
};

// Takes three attempts through the real sudo as an ordinary user: without a password, with a wrong
// one and with the right one. The client then reports who it runs as and whether the password
// shows in a command line.
TEST(AppModelSystemTest, RealSudoAsksForThePasswordAndTakesItOnStandardInput)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create a throwaway account and its sudo rule";
    if (!QFileInfo::exists(u"/usr/sbin/useradd"_s) || !QFileInfo(u"/usr/bin/sudo"_s).isExecutable())
        GTEST_SKIP() << "needs sudo and the passwd tools";

    // Everything the account runs or reads sits in a folder others may enter but not change.
    QTemporaryDir dir(u"/tmp/zelvo-e2e-XXXXXX"_s);
    ASSERT_TRUE(dir.isValid());
    // Amounts to mode 0755. QTemporaryDir makes its folder for the owner alone, and the new
    // account could not enter it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    // The space makes sure that the password is passed on as a whole line and not split into
    // words.
    const QString right = u"Right-Adm1n pass"_s;
    const QString client =
        test::writeScript(dir.filePath(u"fake-sstpc"_s), QStringLiteral(R"sh(d="$(dirname "$0")"
id -u > "$d/client-uid"
printf '%%s\n' "$@" > "$d/client-args"
for f in /proc/[0-9]*/cmdline; do
  c=$(tr '\0' ' ' < "$f" 2>/dev/null)
  case "$c" in *'%1'*) echo "$f" >> "$d/leaks";; esac
done
echo "local  IP address 10.0.0.2"
exit 0)sh")
                                                             .arg(right));
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QString probe = dir.filePath(u"probe"_s);
    // The probe is copied because the account may have no way into the build folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELVO_CONNECT_PROBE), probe));
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    // The process id in the name keeps the accounts of two runs apart, and the name holds no dot,
    // which would make sudo skip the rule file.
    SudoAccount account(QStringLiteral("zelvo-e2e-%1").arg(QCoreApplication::applicationPid()), right,
                        client);
    ASSERT_TRUE(account.created);
    // The entry lies in memory that getpwnam uses again on its next call, so the two ids are
    // copied out at once.
    const struct passwd *entry = ::getpwnam(qPrintable(account.name));
    ASSERT_NE(entry, nullptr);
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    const QString home = dir.filePath(u"home"_s);
    QDir().mkpath(home);
    // The test runs as root, so the folder has to be given to the account before the probe can
    // write its files there.
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), uid, gid), 0);

    QProcess run;
    // Destroyed before the account and the probe's process: every process the probe started is
    // ended first, also when an ASSERT below returns early.
    test::ProcessTreeGuard guard;
    // Starts empty instead of from the test's own environment, so the account sees its own home
    // and none of root's settings.
    QProcessEnvironment env;
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    run.setProcessEnvironment(env);
    // Runs in the child between fork and exec, where only simple system calls are allowed, hence
    // _exit. Groups and group id come before the user id, because after setuid the process no
    // longer has the right to change them.
    run.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
    run.start(probe, {home + u"/private"_s, client, account.name});
    // Two lines for the two attempts that use a password, the wrong one first. The first attempt
    // goes without.
    run.write((u"wrong password\n"_s + right + u"\n"_s).toUtf8());
    run.closeWriteChannel();
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    std::vector<Attempt> attempts;
    for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
        // A result line has exactly three fields parted by tabs, and other output is skipped. The
        // log is percent-encoded, so line breaks and tabs inside it cannot split a record.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3)
            attempts.push_back({fields[0] == "1", QString::fromUtf8(fields[1]),
                                QString::fromUtf8(QByteArray::fromPercentEncoding(fields[2]))});
    }
    ASSERT_EQ(attempts.size(), 3u);

    // Without a password sudo cannot go ahead, and the model has to recognise this as a request
    // for one and not as an ordinary failure.
    EXPECT_TRUE(attempts[0].needsAdmin) << attempts[0].log.toStdString();
    EXPECT_TRUE(attempts[0].log.contains(u"Administrator password needed.\n"_s));
    EXPECT_EQ(attempts[0].lastExit, u"Administrator password required"_s);

    EXPECT_TRUE(attempts[1].log.contains(u"Wrong administrator password.\n"_s))
        << attempts[1].log.toStdString();
    EXPECT_TRUE(attempts[1].log.contains(u"[Connection ended, code "_s)) << attempts[1].log.toStdString();
    EXPECT_TRUE(attempts[1].lastExit.startsWith(u"Exited with code "_s));
    // The wrong password has to end in an error code, whatever its value, so only 0 is ruled out.
    EXPECT_NE(attempts[1].lastExit, u"Exited with code 0"_s);

    EXPECT_TRUE(attempts[2].log.contains(u"local  IP address 10.0.0.2\n"_s)) << attempts[2].log.toStdString();
    EXPECT_TRUE(attempts[2].log.endsWith(u"[Connection ended]\n\n"_s));
    EXPECT_EQ(attempts[2].lastExit, u"Exited"_s);
    // The client wrote down the user id it ran with; 0 shows that sudo really made it root.
    EXPECT_EQ(test::readFile(dir.filePath(u"client-uid"_s)), "0\n");
    EXPECT_FALSE(QString::fromUtf8(test::readFile(dir.filePath(u"client-args"_s))).contains(right));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"leaks"_s)))
        << test::readFile(dir.filePath(u"leaks"_s)).toStdString();
    for (const Attempt &a : attempts)
        EXPECT_FALSE(a.log.contains(right) || a.log.contains(u"vpn-secret"_s));
}

} // namespace
