#include "platform/PamOwnerAuth.h"
#include "platform/PasswordPrompt.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <security/pam_appl.h>

#include <deque>
#include <dlfcn.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

// Runs the real PAM library against pam_wrapper's pam_matrix module, never the system's stack:
// CTest preloads libpam_wrapper.so, and the suite points it at its own service folder.

namespace {

const QString rightPassword = QStringLiteral("right pass phrase \u2713");
const QString loginPassword = QStringLiteral("login password");

QString userName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
}

// Answers as the person at the keyboard would: with the next of `tries` (then `password`), or
// Cancel, and again after each "try again". The first answer comes at once, inside ask(),
// unless `deferred` keeps it for the test to give.
class ScriptedPrompt : public PasswordPrompt
{
public:
    std::optional<QString> password;
    std::deque<QString> tries;
    bool deferred = false;
    Answer pending;
    int asked = 0;
    int typed = 0;
    std::vector<Verdict> verdicts;
    QString reason;
    QString account;

    void ask(const QString &askedReason, const QString &askedAccount, Answer answer) override
    {
        ++asked;
        reason = askedReason;
        account = askedAccount;
        pending = std::move(answer);
        if (!deferred)
            type();
    }

    void type()
    {
        ++typed;
        std::optional<QString> next = password;
        if (!tries.empty()) {
            next = tries.front();
            tries.pop_front();
        }
        pending(next, [this](Verdict verdict) {
            verdicts.push_back(verdict);
            if (verdict == Verdict::tryAgain)
                type();
        });
    }
};

struct Reply
{
    int count = 0;
    bool success = false;
    QString message;
    bool onMainThread = false;
};

// A reply as success and its message, for a list of them.
std::pair<bool, QString> outcome(const zelvo::Result<void, QString> &verified)
{
    return {verified.ok(), verified.ok() ? QString() : verified.error()};
}

// Names, sizes and times of everything in /etc/pam.d, to show that the tests leave it alone.
QStringList snapshot(const QString &folder)
{
    QStringList out{QFileInfo(folder).lastModified().toString(Qt::ISODateWithMs)};
    for (const QFileInfo &info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out << info.fileName() + u' ' + QString::number(info.size()) + u' ' +
                   info.lastModified().toString(Qt::ISODateWithMs);
    return out;
}

class PamOwnerAuthTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // pam_wrapper copies this folder at its first use in the process, so it is made once.
        services = std::make_unique<QTemporaryDir>();
        const QString dir = services->path();
        // pam_matrix takes the first line of a user for the password, so each service has its own file.
        for (const auto &[service, password] :
             {std::pair{"zelvo", rightPassword}, std::pair{"login", loginPassword}}) {
            const QString passdb = dir + QStringLiteral("/passdb-") + QLatin1String(service);
            writeText(passdb, userName() + u':' + password + u':' + QLatin1String(service) + u'\n');
            const QString matrix = QStringLiteral(ZELVO_PAM_MATRIX " passdb=") + passdb + u'\n';
            writeText(dir + u'/' + QLatin1String(service), QStringLiteral("auth required ") + matrix +
                                                               QStringLiteral("account required ") + matrix);
        }
        // A service whose stack names a file that is not there: PAM cannot start it.
        writeText(dir + QStringLiteral("/broken"), QStringLiteral("@include missing-stack\n"));
        writeText(dir + QStringLiteral("/other"),
                  QStringLiteral("auth required pam_deny.so\naccount required pam_deny.so\n"));
        qputenv("PAM_WRAPPER", "1");
        qputenv("PAM_WRAPPER_SERVICE_DIR", QFile::encodeName(dir));
    }
    static void TearDownTestSuite() { services.reset(); }

    void SetUp() override
    {
        void *wrapper = ::dlopen(ZELVO_PAM_WRAPPER_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(wrapper, nullptr) << "libpam_wrapper.so is not preloaded; run this test through ctest, "
                                       "which preloads it, so that the system's PAM stack is never used";
        ::dlclose(wrapper);
        ASSERT_TRUE(root.isValid());
        etcBefore = snapshot(QStringLiteral("/etc/pam.d"));
    }

    void TearDown() override { EXPECT_EQ(snapshot(QStringLiteral("/etc/pam.d")), etcBefore); }

    // A system root where our own service file is installed, or not.
    SystemPaths paths(bool withZelvoService)
    {
        const QString folder = root.filePath(QStringLiteral("etc/pam.d"));
        QDir().mkpath(folder);
        if (withZelvoService)
            writeText(folder + QStringLiteral("/zelvo"), QStringLiteral("@include common-auth\n"));
        else
            QFile::remove(folder + QStringLiteral("/zelvo"));
        return SystemPaths(root.path());
    }

    // Starts one check and waits for its reply; the reply must not come from inside evaluate().
    Reply evaluate(OwnerAuth &auth, const QString &reason = QStringLiteral("open the VPN connection config"))
    {
        auto reply = std::make_shared<Reply>();
        auth.evaluate(reason, [reply](const zelvo::Result<void, QString> &verified) {
            ++reply->count;
            reply->success = verified.ok();
            reply->message = verified.ok() ? QString() : verified.error();
            reply->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        EXPECT_EQ(reply->count, 0) << "replied from within evaluate()";
        EXPECT_TRUE(test::waitUntil([&] { return reply->count > 0; }));
        test::spin(50);
        EXPECT_EQ(reply->count, 1);
        EXPECT_TRUE(reply->onMainThread);
        return *reply;
    }

    static inline std::unique_ptr<QTemporaryDir> services;
    QTemporaryDir root;
    QStringList etcBefore;
    ScriptedPrompt prompt;
};

TEST_F(PamOwnerAuthTest, RightPasswordPassesOthersFail)
{
    PamOwnerAuth auth(prompt, {paths(true), {}});
    ASSERT_EQ(auth.service(), u"zelvo");
    EXPECT_TRUE(auth.canEvaluate().ok());

    struct Case
    {
        QString typed;
        bool passes;
    };
    const Case cases[] = {
        {rightPassword, true},  {QStringLiteral("wrong"), false},
        {QString(), false},     {rightPassword + u' ', false}, // typed exactly, never trimmed
        {loginPassword, false},                                // another service's password
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompt.password = c.typed;
        const Reply reply = evaluate(auth);
        EXPECT_EQ(reply.success, c.passes);
        if (c.passes)
            EXPECT_TRUE(reply.message.isEmpty());
        else
            EXPECT_EQ(reply.message, QString::fromLocal8Bit(::pam_strerror(nullptr, PAM_AUTH_ERR)));
    }
    EXPECT_EQ(prompt.reason, u"open the VPN connection config");
    EXPECT_EQ(prompt.account, userName());
}

// A wrong password keeps the one prompt open for another try; the third wrong one ends the check.
TEST_F(PamOwnerAuthTest, WrongPasswordAsksAgainUpToThreeTries)
{
    using Verdict = PasswordPrompt::Verdict;
    PamOwnerAuth auth(prompt, {paths(true), {}});
    struct Case
    {
        const char *name;
        std::deque<QString> tries;
        bool passes;
        std::vector<Verdict> verdicts;
    };
    const QString wrong = QStringLiteral("wrong");
    const Case cases[] = {
        {"right at once", {rightPassword}, true, {Verdict::done}},
        {"right at the second try", {wrong, rightPassword}, true, {Verdict::tryAgain, Verdict::done}},
        {"right at the third try",
         {wrong, wrong, rightPassword},
         true,
         {Verdict::tryAgain, Verdict::tryAgain, Verdict::done}},
        {"three wrong",
         {wrong, wrong, wrong, rightPassword},
         false,
         {Verdict::tryAgain, Verdict::tryAgain, Verdict::done}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prompt.tries = c.tries;
        prompt.asked = prompt.typed = 0;
        prompt.verdicts.clear();
        const Reply reply = evaluate(auth);
        EXPECT_EQ(reply.success, c.passes);
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(prompt.verdicts, c.verdicts);
        EXPECT_EQ(prompt.typed, int(c.verdicts.size()));
    }
}

TEST_F(PamOwnerAuthTest, OnePromptAtATime)
{
    PamOwnerAuth auth(prompt, {paths(true), {}});
    prompt.deferred = true;
    std::vector<std::pair<bool, QString>> replies;
    auto record = [&](const zelvo::Result<void, QString> &verified) { replies.push_back(outcome(verified)); };
    auth.evaluate(QStringLiteral("open the VPN connection config"), record);
    auth.evaluate(QStringLiteral("open the VPN connection config"), record);
    EXPECT_TRUE(test::waitUntil([&] { return !replies.empty(); }));
    EXPECT_EQ(prompt.asked, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].first);
    EXPECT_EQ(replies[0].second, u"Your password is already being asked for.");

    // The first prompt's answer still counts; afterwards a new check may ask again.
    std::vector<PasswordPrompt::Verdict> verdicts;
    prompt.pending(rightPassword, [&](PasswordPrompt::Verdict verdict) { verdicts.push_back(verdict); });
    EXPECT_TRUE(test::waitUntil([&] { return replies.size() == 2; }));
    EXPECT_TRUE(replies[1].first);
    EXPECT_EQ(verdicts, std::vector{PasswordPrompt::Verdict::done});
    prompt.deferred = false;
    prompt.password = rightPassword;
    EXPECT_TRUE(evaluate(auth).success);
    EXPECT_EQ(prompt.asked, 2);
}

// Cancel while PAM still checks: the check's reply is the cancel, and its verdict reaches no one.
TEST_F(PamOwnerAuthTest, CancelDuringTheCheckWins)
{
    PamOwnerAuth auth(prompt, {paths(true), {}});
    prompt.deferred = true;
    std::vector<std::pair<bool, QString>> replies;
    auth.evaluate(
        QStringLiteral("open the VPN connection config"),
        [&](const zelvo::Result<void, QString> &verified) { replies.push_back(outcome(verified)); });
    int verdicts = 0;
    prompt.pending(rightPassword, [&](PasswordPrompt::Verdict) { ++verdicts; });
    prompt.pending(std::nullopt, nullptr);
    test::spin(300);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].first);
    EXPECT_EQ(replies[0].second, u"Authentication was cancelled.");
    EXPECT_EQ(verdicts, 0);
}

TEST_F(PamOwnerAuthTest, UsesLoginServiceWithoutOurServiceFile)
{
    PamOwnerAuth auth(prompt, {paths(false), {}});
    EXPECT_EQ(auth.service(), u"login");
    prompt.password = loginPassword;
    EXPECT_TRUE(evaluate(auth).success);
    prompt.password = rightPassword;
    EXPECT_FALSE(evaluate(auth).success);

    // Installing the file while running switches the next check over.
    paths(true);
    EXPECT_EQ(auth.service(), u"zelvo");
    EXPECT_TRUE(evaluate(auth).success);
}

TEST_F(PamOwnerAuthTest, CancelIsAFailure)
{
    PamOwnerAuth auth(prompt, {paths(true), {}});
    prompt.password.reset();
    const Reply reply = evaluate(auth);
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.message, u"Authentication was cancelled.");
    EXPECT_EQ(prompt.asked, 1);
}

// Linux-PAM 1.5 leaks a little inside pam_start when a stack cannot be read; tests/lsan.supp
// names this function for it, so a failing start is made only here.
[[gnu::noinline]] zelvo::Result<void, QString> canEvaluateOnABrokenStack(OwnerAuth &auth)
{
    return auth.canEvaluate();
}

TEST_F(PamOwnerAuthTest, UnstartableServiceCannotEvaluate)
{
    PamOwnerAuth broken(prompt, {paths(true), QStringLiteral("broken")});
    const auto refused = canEvaluateOnABrokenStack(broken);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), QString::fromLocal8Bit(::pam_strerror(nullptr, PAM_ABORT)));
}

TEST_F(PamOwnerAuthTest, NoReplyOnceTheCheckIsGone)
{
    int replies = 0;
    auto count = [&](const zelvo::Result<void, QString> &) { ++replies; };

    // Destroyed while PAM runs on the worker.
    prompt.password = rightPassword;
    auto auth = std::make_unique<PamOwnerAuth>(prompt, PamOwnerAuth::Options{paths(true), {}});
    auth->evaluate(QStringLiteral("open the VPN connection config"), count);
    auth.reset();

    // Destroyed while the prompt is still open; the prompt answers afterwards.
    prompt.deferred = true;
    auth = std::make_unique<PamOwnerAuth>(prompt, PamOwnerAuth::Options{paths(true), {}});
    auth->evaluate(QStringLiteral("open the VPN connection config"), count);
    auth.reset();
    ASSERT_TRUE(prompt.pending);
    prompt.pending(rightPassword, [](PasswordPrompt::Verdict) {});

    test::spin(500);
    EXPECT_EQ(replies, 0);
}

} // namespace
