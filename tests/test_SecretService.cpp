// The sealing against the real Secret Service: gnome-keyring in a private D-Bus session.
#include "settings/SecretBox.h"

#include "MemoryKeyStore.h"
#include "TestSupport.h"
#include "platform/KeyStoreWorker.h"
#include "platform/SecretServiceKeyStore.h"

#include <QProcess>

#include <thread>

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

using Failure = SecretBox::Failure;

namespace {

// These two values must match what SecretBox::seal files its key under. listed() and lookUp()
// search by them, so a mismatch would show 0 items after a successful seal.
const QString service = QStringLiteral("com.local.Zelvo");
const QString account = QStringLiteral("config-encryption-key");
// Set only for a child process. Its value is the full name of the case the child was started for,
// so the mark holds for that case alone.
const char caseVariable[] = "ZELVO_PRIVATE_CASE";

// Gives "Suite.Case", for example RealSecretServiceTest.SealAndOpenWorkOnTheKeyStoreThread. That
// is also the form --gtest_filter takes, so one string serves as both mark and filter. Call it
// only while a test runs, since GoogleTest has no current test info otherwise.
QString currentCase()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("%1.%2").arg(QString::fromUtf8(info->test_suite_name()),
                                       QString::fromUtf8(info->name()));
}

// In the parent the variable is unset and reads as an empty string, which equals no case name, so
// the answer there is false.
bool runningInside()
{
    return qEnvironmentVariable(caseVariable) == currentCase();
}

// The child inherits everything else from the parent. Without the mark inserted here the child
// would take itself for the parent and start a child of its own, without end.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(caseVariable), currentCase());
    // No display: an unlock prompt fails at once instead of waiting for a person.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// Runs the current case again in a child; returns what the child printed.
std::string rerun(const QProcessEnvironment &environment, const QString &program,
                  const QStringList &arguments)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    // Merging puts standard error into the returned text too, so a caller can search it for
    // messages that are not GoogleTest's own.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    // The child gets 120000 ms, two minutes. After a failed start or a timeout the failure is
    // recorded and the caller gets an empty string.
    if (!child.waitForStarted() || !child.waitForFinished(120000)) {
        ADD_FAILURE() << "cannot run " << program.toStdString();
        return {};
    }
    std::string output = child.readAll().toStdString();
    // These are EXPECT and not ASSERT because ASSERT returns without a value, which a function
    // returning a string cannot do.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // An exit code of 0 is not enough: a filter that matches no case also ends with 0. This line
    // proves that exactly one case ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    return output;
}

// Runs the current case again in scripts/test-session: its own D-Bus session and a fresh, unlocked
// gnome-keyring in a throwaway home. No case ever meets the user's keyring or another case's items.
std::string rerunInPrivateSession()
{
    // The session script is the program started, and this test binary with its filter is passed to
    // it as the command to run.
    return rerun(
        childEnvironment(), QStringLiteral(ZELVO_TEST_SESSION),
        {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + currentCase()});
}

// A macro, because the return has to leave the test body itself. It must come first in a case,
// before any key store is used, or the parent would work on the user's own keyring. The parent
// stops here, and a failure in the child reaches it through the checks in rerun().
#define IN_PRIVATE_SESSION()                                                                                 \
    do {                                                                                                     \
        if (!runningInside()) {                                                                              \
            rerunInPrivateSession();                                                                         \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

struct Output
{
    QByteArray out;
    QByteArray err;
};

// Runs a command to its end and keeps its two streams apart. The exit code is not passed on, so
// callers judge by the text: a lookup that finds nothing shows as empty output.
Output run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "cannot start " << program.toStdString();
        return {};
    }
    process.write(input);
    // Closing the channel gives the command its end of input. secret-tool store reads the secret
    // from there up to that point and would otherwise keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.readAllStandardOutput(), process.readAllStandardError()};
}

// What secret-tool, the desktop's own command, finds under the item's service and account.
QByteArray lookUp()
{
    return run(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), service,
                                               QStringLiteral("account"), account})
        .out;
}

struct Listing
{
    int items = 0;
    QByteArray details; // label and attributes, secrets left out
};

Listing listed()
{
    // With --all every match is printed, not just the first, so a second item under the same
    // attributes raises the count.
    const Output output = run(QStringLiteral("secret-tool"),
                              {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                               service, QStringLiteral("account"), account});
    Listing listing;
    // One "[path]" line per item on standard output; the attributes come on standard error.
    for (const QByteArray &line : (output.out + '\n' + output.err).split('\n')) {
        // One item printed as a path, a label and a secret line gives items = 1 and keeps only the
        // label line. Dropping the secret keeps the key out of failure messages that print the
        // details. Each kept line gets its newline back, so a test can match a value up to its
        // end.
        if (line.startsWith('['))
            ++listing.items;
        else if (!line.startsWith("secret ="))
            listing.details += line + '\n';
    }
    return listing;
}

void lockEverything()
{
    GError *error = nullptr;
    // The collections must be loaded with the service, because the getter below returns only those
    // already loaded and would give an empty list.
    SecretService *secrets = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(secrets) << error->message;
    GList *collections = secret_service_get_collections(secrets);
    // The call returns how many objects it locked. With 0 the calling case would go on to test an
    // open keyring. EXPECT lets the function continue to the cleanup below.
    EXPECT_GT(secret_service_lock_sync(secrets, collections, nullptr, nullptr, &error), 0);
    // The caller owns both the list and a reference to each collection in it, so both are
    // released.
    g_list_free_full(collections, g_object_unref);
    g_object_unref(secrets);
}

} // namespace

TEST(RealSecretServiceTest, TheFirstSealCreatesTheItemAndLaterCallsReuseIt)
{
    IN_PRIVATE_SESSION();
    SecretServiceKeyStore keys;
    // The session starts empty, so the one item counted later can only come from the seal below.
    ASSERT_EQ(listed().items, 0);

    const auto first = SecretBox::seal(QStringLiteral("first password"), keys);
    ASSERT_TRUE(first.ok()) << first.error().errorDescription().toStdString();
    const Listing listing = listed();
    ASSERT_EQ(listing.items, 1);
    EXPECT_TRUE(listing.details.contains("label = Zelvo config key\n")) << listing.details.toStdString();
    EXPECT_TRUE(listing.details.contains("attribute.service = com.local.Zelvo\n"));
    EXPECT_TRUE(listing.details.contains("attribute.account = config-encryption-key\n"));
    // secret-tool reads the key without going through SecretServiceKeyStore, which makes it an
    // independent check on what find() returns.
    const QByteArray key = lookUp();
    ASSERT_EQ(key.size(), 32);
    const KeyStore::Found found = keys.find(service, account);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value(), key);

    // The second seal has to find the stored key. Had it replaced the key, the first text could no
    // longer be opened below.
    const auto second = SecretBox::seal(QStringLiteral("second password"), keys);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(SecretBox::open(first.value(), keys).value(), QStringLiteral("first password"));
    EXPECT_EQ(SecretBox::open(second.value(), keys).value(), QStringLiteral("second password"));
    EXPECT_EQ(listed().items, 1);
    EXPECT_EQ(lookUp(), key) << "never updated";

    // Adding beside the existing item is refused and changes nothing.
    const auto added = keys.add(service, account, QStringLiteral("other"), QByteArray(32, 'x'));
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), KeyStore::duplicateItem);
    EXPECT_EQ(listed().items, 1);
    EXPECT_EQ(lookUp(), key);
}

TEST(RealSecretServiceTest, OpeningWithoutTheItemSaysSoAndMakesNoKey)
{
    IN_PRIVATE_SESSION();
    // Sealing with a key held in memory gives a well-formed text while the real keyring stays
    // empty, so the missing key is the only reason for opening to fail.
    MemoryKeyStore elsewhere;
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), elsewhere);
    ASSERT_TRUE(sealed.ok());

    SecretServiceKeyStore keys;
    const auto opened = SecretBox::open(sealed.value(), keys);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), Failure::keyMissing());
    // Unlike sealing, opening must not make a key: a new one could not decrypt a text sealed with
    // another.
    EXPECT_EQ(listed().items, 0);
}

TEST(RealSecretServiceTest, SealAndOpenWorkOnTheKeyStoreThread)
{
    IN_PRIVATE_SESSION();
    KeyStoreWorker worker(std::make_unique<SecretServiceKeyStore>());
    const std::thread::id mainThread = std::this_thread::get_id();
    struct Answer
    {
        std::optional<QString> text;
        bool offTheMainThread = false;
    };
    // Each call goes to the worker and its answer comes back here.
    auto ask = [&](std::function<std::optional<QString>(KeyStore &)> call) {
        // The outer optional tells "no answer yet" from an answer without text. It is shared so
        // that a reply arriving after the wait has given up still has a place to write to.
        auto answer = std::make_shared<std::optional<Answer>>();
        worker.start([&, call = std::move(call), answer](KeyStore &keys) -> KeyStoreWorker::Reply {
            Answer found{call(keys), std::this_thread::get_id() != mainThread};
            return [answer, found] { *answer = found; };
        });
        EXPECT_TRUE(test::waitUntil([&] { return answer->has_value(); }));
        // After a timeout this is an empty Answer, so the caller's ASSERT on its text fails before
        // anything dereferences it.
        return answer->value_or(Answer{});
    };
    // The password is captured by value, because the returned function runs after this one has
    // ended.
    auto seal = [](const QString &password) {
        return [password](KeyStore &keys) -> std::optional<QString> {
            auto sealed = SecretBox::seal(password, keys);
            return sealed ? std::optional<QString>(sealed.value()) : std::nullopt;
        };
    };

    const Answer first = ask(seal(QStringLiteral("first")));
    ASSERT_TRUE(first.text);
    EXPECT_TRUE(first.offTheMainThread);
    const Answer second = ask(seal(QStringLiteral("second")));
    ASSERT_TRUE(second.text);
    const Answer opened = ask([&](KeyStore &keys) -> std::optional<QString> {
        auto text = SecretBox::open(*first.text, keys);
        return text ? std::optional<QString>(text.value()) : std::nullopt;
    });
    EXPECT_EQ(opened.text, QStringLiteral("first"));
    EXPECT_EQ(listed().items, 1);
}

TEST(RealSecretServiceTest, AnItemStoredByHandIsFoundByServiceAndAccountAlone)
{
    IN_PRIVATE_SESSION();
    // A key put back by hand, without this program's schema name.
    const QByteArray key = "0123456789abcdef0123456789ABCDEF";
    run(QStringLiteral("secret-tool"),
        {QStringLiteral("store"), QStringLiteral("--label=restored"), QStringLiteral("service"), service,
         QStringLiteral("account"), account},
        key);
    ASSERT_EQ(lookUp(), key);

    // Sealing with the same key in memory leaves the keyring alone. Opening below can then succeed
    // only if the store finds the item stored by hand, despite its different label.
    MemoryKeyStore sameKey;
    sameKey.items.insert({service, account}, {QStringLiteral("Zelvo config key"), key});
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), sameKey);
    ASSERT_TRUE(sealed.ok());

    SecretServiceKeyStore keys;
    const auto opened = SecretBox::open(sealed.value(), keys);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), QStringLiteral("pw"));
    EXPECT_EQ(listed().items, 1);
}

TEST(RealSecretServiceTest, ALockedItemIsNeverTakenForAMissingOne)
{
    // Written out in place of the macro because the parent also needs the child's output.
    if (!runningInside()) {
        // gnome-keyring was asked to show its unlock prompt (which fails here, having no display).
        const std::string output = rerunInPrivateSession();
        EXPECT_NE(output.find("org.gnome.keyring.SystemPrompter"), std::string::npos) << output;
        return;
    }
    SecretServiceKeyStore keys;
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), keys);
    ASSERT_TRUE(sealed.ok());
    // Locked only after the seal, so the key exists but cannot be read.
    lockEverything();

    // The unlock prompt cannot be shown here, as if the user turned it down.
    const KeyStore::Found found = keys.find(service, account);
    ASSERT_FALSE(found.ok());
    const qint32 status = found.error();
    EXPECT_EQ(status, KeyStore::userCanceled);
    EXPECT_EQ(keys.message(status), QStringLiteral("The keyring is locked"));

    // Sealing makes a key when none is found. Taking the locked item for a missing one would
    // therefore add a second key here, so it has to fail with the same status that find() gave.
    const auto again = SecretBox::seal(QStringLiteral("pw"), keys);
    ASSERT_FALSE(again.ok());
    ASSERT_TRUE(again.error().failure());
    EXPECT_EQ(again.error().failure()->kind(), Failure::Kind::keychain);
    EXPECT_EQ(again.error().failure()->status(), status);
    EXPECT_TRUE(
        again.error().errorDescription().startsWith(QStringLiteral("Keyring error %1: ").arg(status)));
    EXPECT_FALSE(again.error().errorDescription().endsWith(QStringLiteral(": unknown")))
        << "the library's message is kept";

    // Neither a wrong key nor a damaged file: the keyring is locked, and opening says so.
    const auto opened = SecretBox::open(sealed.value(), keys);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().errorDescription(), QStringLiteral("Keyring error -128: The keyring is locked"));
    EXPECT_EQ(listed().items, 1) << "no second key was made";
}

TEST(RealSecretServiceTest, WithoutASecretServiceSealAndOpenFailWithTheirTexts)
{
    // The child is started directly, not through the session script, and its bus address names a
    // socket that does not exist in a fresh directory. The directory must outlive the rerun, as it
    // does in this block.
    if (!runningInside()) {
        QTemporaryDir dir;
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        rerun(environment, QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + currentCase()});
        return;
    }
    SecretServiceKeyStore keys;
    const auto sealed = SecretBox::seal(QStringLiteral("pw"), keys);
    ASSERT_FALSE(sealed.ok());
    ASSERT_TRUE(sealed.error().failure());
    const Failure failure = *sealed.error().failure();
    EXPECT_EQ(failure.kind(), Failure::Kind::keychain);
    ASSERT_TRUE(failure.systemMessage());
    EXPECT_EQ(sealed.error().errorDescription(),
              QStringLiteral("Keyring error %1: %2").arg(failure.status()).arg(*failure.systemMessage()));

    // With the same unreachable store the two calls answer differently: sealing names the keyring
    // error, while opening this text gives the general decryption message. In the locked case
    // above, opening reports the keyring error itself.
    const auto opened = SecretBox::open(QStringLiteral("AAAAAAAAAAAAAAAA8F12rkq5n+Wm9psxSMI2PQ=="), keys);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().errorDescription(),
              QStringLiteral("Stored password could not be decrypted (wrong key or corrupted config)."));
}
