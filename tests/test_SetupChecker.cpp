#include "components/SetupChecker.h"

#include "Fakes.h"
#include "TestSupport.h"
#include "platform/Biometrics.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

// Readable failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(const SetupChecker::Item &item, std::ostream *os)
{
    *os << '{' << SetupChecker::rawValue(item.kind).toStdString() << ", \"" << item.name.toStdString()
        << "\", \"" << item.detail.toStdString() << "\", " << int(item.status) << ", " << item.required
        << '}';
}

using Kind = SetupChecker::Kind;
using Status = SetupChecker::Status;
using Item = SetupChecker::Item;

namespace {

using test::FakeBiometrics;
using test::FakeTerminal;

// Opens the runner to the tests; everything else is the checker itself.
class Checker : public SetupChecker
{
public:
    using SetupChecker::run;
    using SetupChecker::SetupChecker;
};

const QString pamLine = QStringLiteral("auth       sufficient     pam_tid.so\n");

// A system in a folder of its own: fake programs and files at their fixed paths under it, and the
// user's caches folder where the test says.
class FakeSystem
{
public:
    FakeSystem(QString root, QString cache) : root(std::move(root)), cache(std::move(cache))
    {
        QDir().mkpath(this->root);
    }

    QString at(const QString &fixed) const { return root + fixed; }

    QString program(const QString &fixed, const QString &body = QStringLiteral("exit 0")) const
    {
        QDir().mkpath(QFileInfo(at(fixed)).path());
        return test::writeScript(at(fixed), body);
    }

    void file(const QString &fixed, const QByteArray &content,
              QFile::Permissions mode = QFile::ReadOwner) const
    {
        QDir().mkpath(QFileInfo(at(fixed)).path());
        QFile out(at(fixed));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        out.setPermissions(mode | QFile::WriteOwner);
    }

    std::unique_ptr<Checker> checker(bool biometrics = false)
    {
        auto fakeTerminal = std::make_unique<FakeTerminal>();
        terminal = fakeTerminal.get();
        return std::make_unique<Checker>(SystemPaths(root, {{}, cache, {}}),
                                         std::make_unique<FakeBiometrics>(biometrics),
                                         std::move(fakeTerminal));
    }

    QString root;
    QString cache;
    FakeTerminal *terminal = nullptr;
};

class SetupCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void TearDown() override
    {
        // Finished programs delete themselves from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FakeSystem &system()
    {
        if (!fake)
            fake = std::make_unique<FakeSystem>(dir.filePath("root"), path("cache"));
        return *fake;
    }

    // A fresh system for each row of a table.
    FakeSystem freshSystem()
    {
        return FakeSystem(dir.filePath(QStringLiteral("row%1").arg(++rows)), path("cache"));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<FakeSystem> fake;
    int rows = 0;
};

TEST(SetupCheckerKindTest, RawValuesInOrder)
{
    const char *raw[] = {"commandLineTools", "homebrew", "sstpc", "pppd", "touchID"};
    ASSERT_EQ(SetupChecker::allKinds.size(), std::size(raw));
    for (size_t i = 0; i < std::size(raw); ++i)
        EXPECT_EQ(SetupChecker::rawValue(SetupChecker::allKinds[i]), QLatin1String(raw[i]));
}

TEST_F(SetupCheckerTest, CreatedWithInitialValuesAndWithoutChecking)
{
    auto &fs = system();
    fs.program("/usr/bin/xcode-select", QStringLiteral("touch '%1'").arg(path("xcode-ran")));
    auto checker = fs.checker();
    EXPECT_TRUE(checker->items().isEmpty());
    EXPECT_FALSE(checker->installing());
    EXPECT_TRUE(checker->output().isEmpty());
    EXPECT_FALSE(checker->showSetup());
    EXPECT_FALSE(checker->sstpcPath());
    EXPECT_FALSE(checker->missingRequired());
    EXPECT_FALSE(QFile::exists(path("xcode-ran")));

    QSignalSpy showSetup(checker.get(), &SetupChecker::showSetupChanged);
    checker->setShowSetup(false);
    checker->setShowSetup(true);
    checker->setShowSetup(true);
    EXPECT_EQ(showSetup.count(), 3);
    EXPECT_TRUE(checker->showSetup());
}

TEST_F(SetupCheckerTest, SstpcSearchOrderAndSkipping)
{
    const QStringList fixed = {"/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc", "/usr/local/sbin/sstpc",
                               "/usr/local/bin/sstpc",     "/usr/sbin/sstpc",         "/usr/bin/sstpc"};
    struct Row
    {
        const char *configured; // "exe", "missing", "plain", "dir" or empty
        QStringList executable;
        QStringList plain;    // present without execute permission
        const char *expected; // "configured", a fixed path, or empty for absent
    };
    const Row rows[] = {
        {"", fixed, {}, "/opt/homebrew/sbin/sstpc"},
        {"exe", fixed, {}, "configured"},
        {"missing", {"/usr/local/bin/sstpc", "/usr/sbin/sstpc"}, {}, "/usr/local/bin/sstpc"},
        {"plain", {"/usr/sbin/sstpc"}, {}, "/usr/sbin/sstpc"},
        {"dir", {}, {}, ""},
        {"", fixed.mid(1), {}, "/opt/homebrew/bin/sstpc"},
        {"", fixed.mid(2), {}, "/usr/local/sbin/sstpc"},
        {"", fixed.mid(3), {}, "/usr/local/bin/sstpc"},
        {"", fixed.mid(4), {}, "/usr/sbin/sstpc"},
        {"", fixed.mid(5), {}, "/usr/bin/sstpc"},
        {"", {"/usr/bin/sstpc"}, fixed.mid(0, 5), "/usr/bin/sstpc"},
        {"", {}, fixed, ""},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        for (const QString &p : row.executable)
            fs.program(p);
        for (const QString &p : row.plain)
            fs.file(p, "#!/bin/sh\n");
        QString configured;
        const QByteArray kind(row.configured);
        if (kind == "exe")
            configured = fs.program("/home/me/my-sstpc");
        else if (kind == "missing")
            configured = fs.at("/home/me/gone");
        else if (kind == "plain")
            configured = (fs.file("/home/me/plain", "#!/bin/sh\n"), fs.at("/home/me/plain"));
        else if (kind == "dir")
            configured = (QDir().mkpath(fs.at("/home/me/dir")), fs.at("/home/me/dir"));

        auto checker = fs.checker();
        checker->check(configured);
        const QString context =
            QStringLiteral("configured '%1', expected '%2'").arg(row.configured, row.expected);
        const QByteArray expected(row.expected);
        if (expected.isEmpty())
            EXPECT_FALSE(checker->sstpcPath())
                << context.toStdString() << " got " << checker->sstpcPath()->toStdString();
        else if (expected == "configured")
            EXPECT_EQ(checker->sstpcPath(), configured) << context.toStdString();
        else
            EXPECT_EQ(checker->sstpcPath(), fs.at(QString::fromLatin1(expected))) << context.toStdString();
    }

    // A link to an executable counts, and is reported as the path that was searched.
    FakeSystem fs = freshSystem();
    const QString target = test::writeScript(fs.at("/elsewhere"), "exit 0");
    QDir().mkpath(fs.at("/usr/sbin"));
    ASSERT_TRUE(QFile::link(target, fs.at("/usr/sbin/sstpc")));
    auto checker = fs.checker();
    checker->check(QString());
    EXPECT_EQ(checker->sstpcPath(), fs.at("/usr/sbin/sstpc"));
}

TEST_F(SetupCheckerTest, BrewSearchOrder)
{
    const QStringList all = {"/opt/homebrew/bin/brew", "/usr/local/bin/brew",
                             "/home/linuxbrew/.linuxbrew/bin/brew"};
    const std::tuple<QStringList, QStringList, QString> rows[] = {
        {all, {}, "/opt/homebrew/bin/brew"},
        {all.mid(1), {}, "/usr/local/bin/brew"},
        {all.mid(2), {}, "/home/linuxbrew/.linuxbrew/bin/brew"},
        {all.mid(2), all.mid(0, 2), "/home/linuxbrew/.linuxbrew/bin/brew"},
        {{}, all, ""},
    };
    for (const auto &[executable, plain, expected] : rows) {
        FakeSystem fs = freshSystem();
        for (const QString &p : executable)
            fs.program(p);
        for (const QString &p : plain)
            fs.file(p, "#!/bin/sh\n");
        auto checker = fs.checker();
        if (expected.isEmpty())
            EXPECT_FALSE(checker->brewPath());
        else
            EXPECT_EQ(checker->brewPath(), fs.at(expected));
    }
}

TEST_F(SetupCheckerTest, ItemsWhenEverythingIsThere)
{
    auto &fs = system();
    fs.program("/usr/bin/xcode-select");
    fs.program("/opt/homebrew/bin/brew");
    fs.program("/usr/sbin/sstpc");
    fs.program("/usr/sbin/pppd");
    fs.file("/etc/pam.d/sudo_local", pamLine.toUtf8());
    auto checker = fs.checker(true);
    checker->check(QString());
    const QList<Item> expected = {
        {Kind::commandLineTools, "Apple Command Line Tools", "Installed", Status::ok, false},
        {Kind::homebrew, "Homebrew", fs.at("/opt/homebrew/bin/brew"), Status::ok, false},
        {Kind::sstpc, "sstpc (SSTP client)", fs.at("/usr/sbin/sstpc"), Status::ok, true},
        {Kind::pppd, "pppd", "Built into macOS", Status::ok, true},
        {Kind::touchID, "Touch ID for administrator access", "Enabled", Status::ok, false},
    };
    EXPECT_EQ(checker->items(), expected);
    EXPECT_FALSE(checker->missingRequired());
}

TEST_F(SetupCheckerTest, ItemsWhenNothingIsThere)
{
    auto checker = system().checker();
    checker->check(QString());
    const QList<Item> expected = {
        {Kind::commandLineTools, "Apple Command Line Tools",
         "Used by Homebrew (its installer adds them automatically). Xcode is not required.", Status::off,
         false},
        {Kind::homebrew, "Homebrew", "Package manager used to install sstpc.", Status::missing, true},
        {Kind::sstpc, "sstpc (SSTP client)", "Makes the VPN connection.", Status::missing, true},
        {Kind::pppd, "pppd", "Missing from this macOS version; Zelvo can't connect without it.",
         Status::unavailable, true},
        {Kind::touchID, "Touch ID for administrator access", "Touch ID isn't available on this Mac.",
         Status::unavailable, false},
    };
    EXPECT_EQ(checker->items(), expected);
    EXPECT_TRUE(checker->missingRequired());
}

TEST_F(SetupCheckerTest, StatusCombinations)
{
    struct Row
    {
        const char *tools; // xcode-select: "" absent, "0"/"1" its exit status, "plain" not executable
        bool brew, sstpc, pppd, biometrics, pamLine;
        std::array<Status, 5> statuses;
        bool homebrewRequired;
        bool missingRequired;
    };
    using enum SetupChecker::Status;
    const Row rows[] = {
        {"0", false, true, true, true, false, {ok, off, ok, ok, off}, false, false},
        {"1", true, false, true, false, true, {off, ok, missing, ok, unavailable}, true, true},
        {"plain", false, false, true, false, false, {off, missing, missing, ok, unavailable}, true, true},
        {"", true, true, false, true, true, {off, ok, ok, unavailable, ok}, false, false},
        {"0", false, true, false, false, false, {ok, off, ok, unavailable, unavailable}, false, false},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        const QByteArray tools(row.tools);
        if (tools == "plain")
            fs.file("/usr/bin/xcode-select", "#!/bin/sh\n");
        else if (!tools.isEmpty())
            fs.program("/usr/bin/xcode-select", "exit " + QString::fromLatin1(tools));
        if (row.brew)
            fs.program("/usr/local/bin/brew");
        if (row.sstpc)
            fs.program("/usr/local/sbin/sstpc");
        if (row.pppd)
            fs.program("/usr/sbin/pppd");
        if (row.pamLine)
            fs.file("/etc/pam.d/sudo_local", pamLine.toUtf8());
        auto checker = fs.checker(row.biometrics);
        checker->check(QString());
        ASSERT_EQ(checker->items().size(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(checker->items()[i].kind, SetupChecker::allKinds[size_t(i)]);
            EXPECT_EQ(checker->items()[i].status, row.statuses[size_t(i)])
                << "row " << &row - rows << " item " << i;
        }
        EXPECT_EQ(checker->items()[1].required, row.homebrewRequired);
        EXPECT_EQ(checker->missingRequired(), row.missingRequired) << "row " << &row - rows;
        if (row.biometrics && !row.pamLine) {
            EXPECT_EQ(checker->items()[4].detail,
                      "Optional. Use Touch ID instead of typing your password on Connect.");
        }
    }
}

TEST_F(SetupCheckerTest, ToolsTestRunsXcodeSelectQuietlyAndWaitsForIt)
{
    auto &fs = system();
    // Reads its input to the end, talks on both channels, and finishes only after a pause.
    fs.program("/usr/bin/xcode-select",
               QStringLiteral("printf '%s\\n' \"$@\" > '%1'\ncat\necho out\necho err >&2\n"
                              "sleep 0.3\ntouch '%2'\nexit 0")
                   .arg(path("args"), path("done")));
    auto checker = fs.checker();
    QSignalSpy output(checker.get(), &SetupChecker::outputChanged);
    checker->check(QString());
    EXPECT_TRUE(QFile::exists(path("done")));
    EXPECT_EQ(test::readFile(path("args")), "-p\n");
    EXPECT_EQ(checker->items()[0].status, Status::ok);
    EXPECT_EQ(output.count(), 0);
    EXPECT_TRUE(checker->output().isEmpty());
}

TEST_F(SetupCheckerTest, CheckSetsThePathFirstAndReplacesTheLastResult)
{
    auto &fs = system();
    fs.program("/usr/sbin/sstpc");
    auto checker = fs.checker();
    std::vector<QString> events;
    QObject::connect(checker.get(), &SetupChecker::sstpcPathChanged, [&] { events.push_back("path"); });
    QObject::connect(checker.get(), &SetupChecker::itemsChanged, [&] {
        events.push_back("items");
        // The sstpc item is built from the path just stored.
        EXPECT_EQ(checker->items()[2].detail, checker->sstpcPath().value_or("Makes the VPN connection."));
    });
    checker->check(QString());
    EXPECT_EQ(checker->sstpcPath(), fs.at("/usr/sbin/sstpc"));

    QFile::remove(fs.at("/usr/sbin/sstpc"));
    checker->check(QString());
    EXPECT_FALSE(checker->sstpcPath());
    EXPECT_EQ(checker->items().size(), 5);
    EXPECT_EQ(checker->items()[2].status, Status::missing);
    EXPECT_EQ(events, (std::vector<QString>{"path", "items", "path", "items"}));
}

TEST_F(SetupCheckerTest, SudoLocalLines)
{
    const std::pair<QByteArray, bool> rows[] = {
        {pamLine.toUtf8(), true},
        {"   \t" + pamLine.toUtf8(), true},
        {"\xc2\xa0" + pamLine.toUtf8(), true}, // a no-break space is white space too
        {"auth sufficient pam_tid.so   \t", true},
        {"auth sufficient pam_tid.so\r\n", true},
        {"# " + pamLine.toUtf8(), false},
        {"  #auth sufficient pam_tid.so\n", false},
        {"auth sufficient my_pam_tid.so.1\n", true},
        {"authx sufficient pam_tid.so\n", true},
        {"session sufficient pam_tid.so\n", false},
        {"account required pam_tid.so\n", false},
        {"auth include sudo\n\n\n  # pam_tid.so\nauth sufficient pam_tid.so", true},
        {"auth sufficient pam_opendirectory.so\n", false},
        {"", false},
        {"\xff\n" + pamLine.toUtf8(), false}, // not UTF-8
    };
    for (const auto &[content, enabled] : rows) {
        FakeSystem fs = freshSystem();
        fs.file("/etc/pam.d/sudo_local", content);
        EXPECT_EQ(SetupChecker::touchIDForSudoEnabled(SystemPaths(fs.root)), enabled)
            << content.toStdString();
    }

    FakeSystem absent = freshSystem();
    EXPECT_FALSE(SetupChecker::touchIDForSudoEnabled(SystemPaths(absent.root)));
    FakeSystem folder = freshSystem();
    QDir().mkpath(folder.at("/etc/pam.d/sudo_local"));
    EXPECT_FALSE(SetupChecker::touchIDForSudoEnabled(SystemPaths(folder.root)));
}

TEST(SetupCheckerSystemTest, DebianSstpcAndPppdLeaveNothingRequiredMissing)
{
    for (const char *earlier : {"/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc",
                                "/usr/local/sbin/sstpc", "/usr/local/bin/sstpc"}) {
        if (isExecutableFile(QLatin1String(earlier)))
            GTEST_SKIP() << earlier << " is installed and comes first";
    }
    if (!isExecutableFile("/usr/sbin/sstpc") || !isExecutableFile("/usr/sbin/pppd"))
        GTEST_SKIP() << "needs the Debian packages sstp-client and ppp (/usr/sbin/sstpc, /usr/sbin/pppd)";

    SetupChecker checker(SystemPaths(), std::make_unique<NoBiometrics>(), std::make_unique<FakeTerminal>());
    checker.check(QString());
    EXPECT_EQ(checker.sstpcPath(), QStringLiteral("/usr/sbin/sstpc"));
    ASSERT_EQ(checker.items().size(), 5);
    EXPECT_EQ(checker.items()[2].status, Status::ok);
    EXPECT_EQ(checker.items()[3].status, Status::ok);
    EXPECT_FALSE(checker.items()[1].required);
    EXPECT_EQ(checker.items()[4].status, Status::unavailable);
    EXPECT_FALSE(checker.missingRequired());
}

// --- the runner ---

class RunnerTest : public SetupCheckerTest
{
protected:
    void SetUp() override
    {
        SetupCheckerTest::SetUp();
        checker = system().checker();
    }

    void start(const QString &program, const QStringList &arguments = {},
               const std::optional<QMap<QString, QString>> &env = std::nullopt)
    {
        checker->run(program, arguments, env, [this](int status) {
            exits.push_back(status);
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

    QString script(const QString &body) { return test::writeScript(path("program"), body); }

    void waitForExit()
    {
        ASSERT_TRUE(test::waitUntil([this] { return !exits.empty(); })) << checker->output().toStdString();
        test::spin(100); // no second report follows
        EXPECT_EQ(exits.size(), 1u);
        EXPECT_TRUE(onMainThread);
    }

    std::unique_ptr<Checker> checker;
    std::vector<int> exits;
    bool onMainThread = false;
};

TEST_F(RunnerTest, SilentProgramReportsOnlyItsStatus)
{
    QSignalSpy output(checker.get(), &SetupChecker::outputChanged);
    // A program ended by a signal reports the signal's number, never success.
    for (const auto &[body, status] :
         {std::pair{"exit 3", 3}, std::pair{"exit 0", 0}, std::pair{"kill -TERM $$", 15}}) {
        exits.clear();
        start(script(QString::fromLatin1(body)));
        EXPECT_TRUE(exits.empty());
        waitForExit();
        EXPECT_EQ(exits.front(), status) << body;
    }
    EXPECT_EQ(output.count(), 0);
    EXPECT_TRUE(checker->output().isEmpty());
}

TEST_F(RunnerTest, OutputArrivesAsItIsWrittenAndIsOnlyEverExtended)
{
    checker->setShowSetup(true); // unrelated fields stay as they are
    const QString go = path("go");
    start(script(QStringLiteral("printf 'first '\necho err >&2\nwhile [ ! -e '%1' ]; do sleep 0.02; done\n"
                                "printf 'second'")
                     .arg(go)));
    ASSERT_TRUE(test::waitUntil([this] { return checker->output() == "first err\n"; }))
        << checker->output().toStdString();
    EXPECT_TRUE(exits.empty());
    QFile(go).open(QIODevice::WriteOnly);
    waitForExit();
    EXPECT_EQ(exits.front(), 0);
    EXPECT_EQ(checker->output(), "first err\nsecond");
    EXPECT_TRUE(checker->showSetup());
}

TEST_F(RunnerTest, CharactersSplitAcrossWritesStayWhole)
{
    // "€" is E2 82 AC; the program writes it in two parts, and ends with half of another.
    start(script("printf 'price \\342\\202'\nsleep 0.3\nprintf '\\254 a\\377b \\342\\202'"));
    waitForExit();
    EXPECT_EQ(checker->output(), QStringLiteral("price € a\uFFFDb \uFFFD"));
}

TEST_F(RunnerTest, InputIsAtItsEndAndArgumentsArePassedAsWords)
{
    start(script("cat\nprintf '[%s]' \"$@\""), {"a b", "\"q\"", "$HOME", "", "é", "*"});
    waitForExit();
    EXPECT_EQ(checker->output(), QStringLiteral("[a b][\"q\"][$HOME][][é][*]"));
}

TEST_F(RunnerTest, ProgramThatCannotStartIsReportedBeforeRunReturns)
{
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString &program : {path("absent"), path("plain"), dir.path()}) {
        checker.reset();
        checker = system().checker();
        exits.clear();
        start(program);
        ASSERT_EQ(exits, std::vector<int>{-1}) << program.toStdString();
        EXPECT_TRUE(onMainThread);
        const QString prefix = QStringLiteral("Could not run %1: ").arg(program);
        const QString out = checker->output();
        EXPECT_TRUE(out.startsWith(prefix) && out.endsWith(u'\n') && out.count(u'\n') == 1 &&
                    out.size() > prefix.size() + 1)
            << out.toStdString();
        test::spin(50);
        EXPECT_EQ(exits.size(), 1u);
    }
}

TEST_F(RunnerTest, EnvironmentIsMergedIntoOurs)
{
    qputenv("ZELVO_RUNNER_INHERITED", "kept");
    qputenv("ZELVO_RUNNER_REPLACED", "ours");
    start(script("printf '%s|%s|%s|%s' \"$PATH\" \"$ZELVO_RUNNER_INHERITED\" \"$ZELVO_RUNNER_REPLACED\" "
                 "\"$EXTRA\""),
          {},
          QMap<QString, QString>{
              {"PATH", "/custom/bin:/bin"}, {"ZELVO_RUNNER_REPLACED", "theirs"}, {"EXTRA", "x"}});
    waitForExit();
    EXPECT_EQ(checker->output(), "/custom/bin:/bin|kept|theirs|x");

    // Without an environment of its own the program inherits ours unchanged.
    exits.clear();
    checker->run(script("printf '%s|%s' \"$PATH\" \"$ZELVO_RUNNER_REPLACED\""), {}, std::nullopt,
                 [this](int status) { exits.push_back(status); });
    const qsizetype before = checker->output().size();
    ASSERT_TRUE(test::waitUntil([this] { return !exits.empty(); }));
    EXPECT_EQ(checker->output().mid(before), qEnvironmentVariable("PATH") + "|ours");
    qunsetenv("ZELVO_RUNNER_INHERITED");
    qunsetenv("ZELVO_RUNNER_REPLACED");
}

TEST_F(RunnerTest, ProgramOutlivesTheCheckerAndItsEndIsStillReported)
{
    const QString go = path("go");
    start(script(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\necho late\nexit 4").arg(go)));
    checker.reset();
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([this] { return !exits.empty(); }));
    EXPECT_EQ(exits, std::vector<int>{4});
}

// --- the installers ---

class InstallerTest : public SetupCheckerTest
{
protected:
    // Records the order in which installing, output and onDone happen.
    void trace(SetupChecker &checker)
    {
        QObject::connect(&checker, &SetupChecker::installingChanged, [this, &checker] {
            events.push_back("installing:" +
                             (checker.installing() ? SetupChecker::rawValue(*checker.installing()) : "none"));
        });
        QObject::connect(&checker, &SetupChecker::outputChanged, [this] {
            if (events.empty() || events.back() != "output")
                events.push_back("output");
        });
    }

    std::function<void()> onDone()
    {
        return [this] {
            ++done;
            events.push_back("done");
        };
    }

    void waitForDone()
    {
        ASSERT_TRUE(test::waitUntil([this] { return done > 0; }));
        test::spin(100);
        EXPECT_EQ(done, 1);
    }

    std::vector<QString> events;
    int done = 0;
};

TEST_F(InstallerTest, CommandLineToolsInstallerShowsWhatXcodeSelectSays)
{
    auto &fs = system();
    fs.program("/usr/bin/xcode-select", QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n"
                                                       "echo 'xcode-select: note: install requested'\nexit 1")
                                            .arg(path("args")));
    auto checker = fs.checker();
    QSignalSpy installing(checker.get(), &SetupChecker::installingChanged);
    checker->installCommandLineTools();
    const QString expected =
        "Opening Apple's Command Line Tools installer\u2026 When it finishes, click Check Again.\n"
        "xcode-select: note: install requested\n";
    ASSERT_TRUE(test::waitUntil([&] { return checker->output() == expected; }))
        << checker->output().toStdString();
    EXPECT_EQ(test::readFile(path("args")), "--install\n");
    test::spin(100);
    EXPECT_EQ(checker->output(), expected); // nothing is added when it ends
    EXPECT_EQ(installing.count(), 0);

    QFile::remove(fs.at("/usr/bin/xcode-select"));
    checker->installCommandLineTools();
    EXPECT_TRUE(checker->output().startsWith(
        expected +
        "Opening Apple's Command Line Tools installer\u2026 When it finishes, click Check Again.\n"
        "Could not run " +
        fs.at("/usr/bin/xcode-select") + ": "));
    EXPECT_EQ(installing.count(), 0);
}

TEST_F(InstallerTest, HomebrewScriptIsWrittenExecutableAndOpened)
{
    const QString script = path("cache/Zelvo/install-homebrew.command");
    const QByteArray expected = "#!/bin/bash\n"
                                "echo \"Installing Homebrew for Zelvo\xe2\x80\xa6\"\n"
                                "echo\n"
                                "/bin/bash -c \"$(curl -fsSL "
                                "https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)\"\n"
                                "echo\n"
                                "echo \"Finished. Go back to Zelvo and click Check Again.\"\n";
    const QString opened =
        "Homebrew installer opened in Terminal. Follow it there, then click Check Again.\n";
    auto &fs = system();
    auto checker = fs.checker();
    QSignalSpy installing(checker.get(), &SetupChecker::installingChanged);
    const mode_t mask = ::umask(077); // the mode is set, not left to the umask
    checker->installHomebrew();
    ::umask(mask);

    EXPECT_EQ(test::readFile(script), expected);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(fs.terminal->opened, QStringList{script});
    EXPECT_EQ(checker->output(), opened);

    // Again: the same file is written afresh and opened again.
    QFile old(script);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("echo tampered\n");
    old.close();
    old.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    checker->installHomebrew();
    EXPECT_EQ(test::readFile(script), expected);
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(fs.terminal->opened, (QStringList{script, script}));
    EXPECT_EQ(checker->output(), opened + opened);
    EXPECT_EQ(installing.count(), 0);
}

TEST_F(InstallerTest, HomebrewInstallerReportsWhatStoppedIt)
{
    auto &fs = system();
    auto checker = fs.checker();
    const QString prefix = "Could not start the Homebrew installer: ";

    // The folder cannot be made: a file stands in its place. Nothing is opened.
    QDir().mkpath(path("cache"));
    QFile(path("cache/Zelvo")).open(QIODevice::WriteOnly);
    checker->installHomebrew();
    EXPECT_TRUE(checker->output().startsWith(prefix) && checker->output().endsWith(u'\n') &&
                checker->output().size() > prefix.size() + 1)
        << checker->output().toStdString();
    EXPECT_TRUE(fs.terminal->opened.isEmpty());

    // No terminal to open it in.
    QFile::remove(path("cache/Zelvo"));
    fs.terminal->failure = "no terminal here";
    const QString before = checker->output();
    checker->installHomebrew();
    EXPECT_EQ(checker->output(), before + prefix + "no terminal here\n");
    EXPECT_EQ(fs.terminal->opened.size(), 1);
}

TEST_F(InstallerTest, SstpcInstallerRunsBrewWithItsEnvironment)
{
    const QString brewBody = "printf '%s\\n' \"$@\"\nprintf 'PATH=%s\\n' \"$PATH\"\n"
                             "printf 'HINTS=%s CLEANUP=%s HOME=%s\\n' \"$HOMEBREW_NO_ENV_HINTS\" "
                             "\"$HOMEBREW_NO_INSTALL_CLEANUP\" \"$HOME\"\nexit %1";
    for (const auto &[status, closing] : {std::pair{0, QString("\nsstpc installed.\n")},
                                          std::pair{1, QString("\nInstall failed (code 1).\n")},
                                          std::pair{42, QString("\nInstall failed (code 42).\n")}}) {
        FakeSystem fs = freshSystem();
        fs.program("/opt/homebrew/bin/brew", brewBody.arg(status));
        auto checker = fs.checker();
        events.clear();
        done = 0;
        trace(*checker);
        checker->installSstpc(onDone());
        EXPECT_EQ(checker->installing(), Kind::sstpc);
        waitForDone();
        EXPECT_FALSE(checker->installing());
        EXPECT_EQ(checker->output(),
                  "$ brew install sstp-client\ninstall\nsstp-client\nPATH=" + fs.at("/opt/homebrew/bin") +
                      ":/usr/bin:/bin:/usr/sbin:/sbin\n" +
                      "HINTS=1 CLEANUP=1 HOME=" + qEnvironmentVariable("HOME") + "\n" + closing);
        EXPECT_EQ(events,
                  (std::vector<QString>{"installing:sstpc", "output", "installing:none", "output", "done"}));
    }
}

TEST_F(InstallerTest, SstpcInstallerWithoutHomebrewOrWithABrokenBrew)
{
    auto &fs = system();
    auto checker = fs.checker();
    QSignalSpy installing(checker.get(), &SetupChecker::installingChanged);
    checker->installSstpc(onDone());
    EXPECT_EQ(checker->output(), "Homebrew is needed first.\n");
    test::spin(50);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(installing.count(), 0);

    // Executable, but its interpreter is missing, so it cannot start.
    fs.file("/usr/local/bin/brew", "#!/nonexistent/interpreter\n", QFile::ReadOwner | QFile::ExeOwner);
    checker->installSstpc(onDone());
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(checker->installing());
    const QString out = checker->output();
    const QString start = "Homebrew is needed first.\n$ brew install sstp-client\nCould not run " +
                          fs.at("/usr/local/bin/brew") + ": ";
    EXPECT_TRUE(out.startsWith(start) && out.endsWith("\n\nInstall failed (code -1).\n"))
        << out.toStdString();
}

TEST_F(InstallerTest, OnDoneIsCalledWhenTheCheckerIsGone)
{
    auto &fs = system();
    const QString go = path("go");
    fs.program("/opt/homebrew/bin/brew", QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done").arg(go));
    auto checker = fs.checker();
    checker->installSstpc(onDone());
    fs.program("/usr/bin/osascript",
               QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\nexit 1").arg(go));
    checker->enableTouchID(onDone());
    checker.reset();
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([this] { return done == 2; }));
}

TEST_F(InstallerTest, TouchIDInstallerHandsTheExactScriptToOsascript)
{
    const QString script = "do shell script \"grep -qE '^[[:space:]]*auth[[:space:]].*pam_tid.so' "
                           "/etc/pam.d/sudo_local 2>/dev/null "
                           "|| echo 'auth       sufficient     pam_tid.so' >> /etc/pam.d/sudo_local\" with "
                           "administrator privileges "
                           "with prompt \"Zelvo wants to enable Touch ID for administrator access.\"";
    const QString start = "Enabling Touch ID for administrator access\u2026\n";
    for (const auto &[status, closing] : {std::pair{0, QString("Touch ID enabled.\n")},
                                          std::pair{1, QString("Not changed (cancelled or failed).\n")}}) {
        FakeSystem fs = freshSystem();
        fs.program("/usr/bin/osascript",
                   QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nexit %2").arg(fs.at("/args")).arg(status));
        auto checker = fs.checker();
        events.clear();
        done = 0;
        trace(*checker);
        checker->enableTouchID(onDone());
        EXPECT_EQ(checker->installing(), Kind::touchID);
        waitForDone();
        EXPECT_EQ(QString::fromUtf8(test::readFile(fs.at("/args"))), "-e\n" + script + "\n");
        EXPECT_EQ(checker->output(), start + closing);
        EXPECT_FALSE(checker->installing());
        EXPECT_EQ(events, (std::vector<QString>{"installing:touchID", "output", "installing:none", "output",
                                                "done"}));
    }

    // osascript cannot start.
    FakeSystem fs = freshSystem();
    auto checker = fs.checker();
    done = 0;
    checker->enableTouchID(onDone());
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(checker->installing());
    const QString out = checker->output();
    EXPECT_TRUE(out.startsWith(start + "Could not run " + fs.at("/usr/bin/osascript") + ": ") &&
                out.endsWith("\nNot changed (cancelled or failed).\n") && out.count(u'\n') == 3)
        << out.toStdString();
}

TEST_F(InstallerTest, TouchIDShellCommandAddsTheLineOnceAndTheCheckSeesIt)
{
    auto &fs = system();
    // Stands in for the administrator dialog: approves, and runs the shell command with /etc under the root.
    fs.program("/usr/bin/osascript",
               QStringLiteral(
                   "cmd=$(printf '%s' \"$2\" | sed -e 's/^do shell script \"//' "
                   "-e 's/\" with administrator privileges with prompt \".*\"$//' -e 's#/etc/#%1/etc/#g')\n"
                   "exec /bin/sh -c \"$cmd\"")
                   .arg(fs.root));
    QDir().mkpath(fs.at("/etc/pam.d"));
    const QString sudoLocal = fs.at("/etc/pam.d/sudo_local");
    auto checker = fs.checker(true);

    checker->enableTouchID(onDone());
    waitForDone();
    EXPECT_EQ(test::readFile(sudoLocal), pamLine.toUtf8());
    checker->check(QString());
    EXPECT_EQ(checker->items()[4].status, Status::ok);

    // A second run finds the line and leaves the file as it is.
    done = 0;
    checker->enableTouchID(onDone());
    waitForDone();
    EXPECT_EQ(test::readFile(sudoLocal), pamLine.toUtf8());
    EXPECT_EQ(checker->output(), "Enabling Touch ID for administrator access\u2026\nTouch ID enabled.\n"
                                 "Enabling Touch ID for administrator access\u2026\nTouch ID enabled.\n");

    // A commented-out line does not count: the line is added after it.
    fs.file("/etc/pam.d/sudo_local", "# " + pamLine.toUtf8(), QFile::ReadOwner);
    done = 0;
    checker->enableTouchID(onDone());
    waitForDone();
    EXPECT_EQ(test::readFile(sudoLocal), "# " + pamLine.toUtf8() + pamLine.toUtf8());
}

TEST(SetupCheckerPermissionTest, TextForEachKind)
{
    const std::pair<Kind, QString> rows[] = {
        {Kind::commandLineTools,
         "macOS will show Apple's installer for the Command Line Tools (about 1 GB download)."},
        {Kind::homebrew,
         "Terminal will open and run the official Homebrew installer from brew.sh. It asks for your "
         "Mac password and installs the Command Line Tools if needed."},
        {Kind::sstpc, "Zelvo will run brew install sstp-client. This downloads sstpc and its libraries."},
        {Kind::pppd, ""},
        {Kind::touchID,
         "Zelvo will add Touch ID to macOS's sudo settings (/etc/pam.d/sudo_local). macOS asks for "
         "your administrator password once. This also applies to sudo in Terminal."},
    };
    for (const auto &[kind, text] : rows)
        EXPECT_EQ(SetupChecker::permissionText(kind), text) << SetupChecker::rawValue(kind).toStdString();
}

} // namespace
