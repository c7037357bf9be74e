// The command runner and the installers built on it.
#include "SetupCheckerFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

namespace {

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
    EXPECT_EQ(checker->items()[5].status, Status::ok);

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
