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
    // A name with placeholders in it is given as it is, not filled again with the error.
    for (const QString &program : {path("absent"), path("plain"), dir.path(), path("absent %1 %2")}) {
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

TEST_F(InstallerTest, PackagesInstallThroughTheServiceWithTheirProgress)
{
    struct Row
    {
        Kind kind;
        QString package;
        bool succeeds;
        QString closing;
    };
    const Row rows[] = {
        {Kind::sstpc, "sstp-client", true, "sstp-client installed.\n"},
        {Kind::pppd, "ppp", false, "Not installed (cancelled or failed).\n"},
        {Kind::commandLineTools, "build-essential", true, "build-essential installed.\n"},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        auto checker = fs.checker();
        fs.packages->hold = true;
        fs.packages->succeeds = row.succeeds;
        fs.packages->lines = {row.package + " 1.0-1"};
        fs.packages->percents = {0, 5, 10, 35, 100};
        events.clear();
        done = 0;
        trace(*checker);
        checker->install(row.kind, onDone());
        EXPECT_EQ(checker->installing(), row.kind);
        ASSERT_EQ(fs.packages->asked, std::vector<QStringList>{{row.package}});
        // Another install while one runs asks nothing.
        checker->install(Kind::pppd, onDone());
        EXPECT_EQ(fs.packages->asked.size(), 1u);
        fs.packages->finish();
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(checker->installing());
        EXPECT_EQ(checker->output(), "Installing " + row.package + " with the package manager\u2026\n" +
                                         row.package + " 1.0-1\n0% done\n10% done\n35% done\n100% done\n" +
                                         row.closing);
        EXPECT_EQ(events, (std::vector<QString>{"installing:" + SetupChecker::rawValue(row.kind), "output",
                                                "installing:none", "output", "done"}));
        EXPECT_FALSE(checker->manualCommand());
    }
}

TEST_F(InstallerTest, WithoutAPackageServiceTheCommandIsShownToCopyOrOpen)
{
    auto &fs = system();
    auto checker = fs.checker();
    fs.packages->isAvailable = false;
    QSignalSpy installing(checker.get(), &SetupChecker::installingChanged);
    QSignalSpy manual(checker.get(), &SetupChecker::manualCommandChanged);
    checker->install(Kind::sstpc, onDone());
    EXPECT_EQ(checker->manualCommand(), "sudo apt-get install sstp-client");
    EXPECT_EQ(manual.count(), 1);
    EXPECT_EQ(checker->output(), "No package service (PackageKit) is running. Install from a terminal with: "
                                 "sudo apt-get install sstp-client\n");
    EXPECT_TRUE(fs.packages->asked.empty());
    EXPECT_EQ(installing.count(), 0);
    EXPECT_EQ(done, 0);

    const QString script = path("cache/Zelvo/install-packages.sh");
    checker->openManualCommand();
    EXPECT_EQ(fs.terminal->opened, QStringList{script});
    EXPECT_EQ(test::readFile(script),
              "#!/bin/sh\nsudo apt-get install sstp-client\necho\n"
              "echo \"Finished. Go back to Zelvo and click Check Again.\"\nread line\n");
    EXPECT_TRUE(checker->output().endsWith(
        "The command opened in a terminal. Follow it there, then click Check Again.\n"));

    fs.terminal->failure = "no terminal here";
    checker->openManualCommand();
    EXPECT_TRUE(checker->output().endsWith("Could not open a terminal: no terminal here\n"));

    // A check that still misses it keeps the command; once sstpc is there it goes.
    checker->check(QString());
    EXPECT_EQ(checker->manualCommand(), "sudo apt-get install sstp-client");
    fs.program("/usr/sbin/sstpc");
    checker->check(QString());
    EXPECT_FALSE(checker->manualCommand());
}

TEST_F(InstallerTest, TheManualCommandScriptIsWrittenAfreshExecutableOrSaysWhy)
{
    const QString script = path("cache/Zelvo/install-packages.sh");
    const QByteArray expected = "#!/bin/sh\nsudo apt-get install ppp\necho\n"
                                "echo \"Finished. Go back to Zelvo and click Check Again.\"\nread line\n";
    auto &fs = system();
    auto checker = fs.checker();
    fs.packages->isAvailable = false;
    checker->install(Kind::pppd, onDone());

    // The folder cannot be made: a file stands in its place. Nothing is opened.
    QDir().mkpath(path("cache"));
    QFile(path("cache/Zelvo")).open(QIODevice::WriteOnly);
    checker->openManualCommand();
    const QString prefix = "Could not open a terminal: ";
    const QString said = checker->output().mid(checker->output().lastIndexOf(prefix));
    EXPECT_TRUE(said.endsWith(u'\n') && said.size() > prefix.size() + 1) << checker->output().toStdString();
    EXPECT_TRUE(fs.terminal->opened.isEmpty());
    QFile::remove(path("cache/Zelvo"));

    // The mode is set, not left to the umask; a changed file is written afresh and opened again.
    for (int round = 0; round < 2; ++round) {
        const mode_t mask = ::umask(077);
        checker->openManualCommand();
        ::umask(mask);
        EXPECT_EQ(test::readFile(script), expected);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        QFile old(script);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("echo tampered\n");
        old.close();
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    EXPECT_EQ(fs.terminal->opened, (QStringList{script, script}));
    EXPECT_EQ(done, 0);
}

TEST_F(InstallerTest, FingerprintApprovalIsEnabledByPamAuthUpdateThroughPkexec)
{
    const QString pkexecBody = QStringLiteral("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../../args\"\n"
                                              "echo 'pam-auth-update: done'\nexit %1");
    const QString start =
        "Enabling fingerprint approval for sudo\u2026\n$ pkexec pam-auth-update --enable fprintd\n";
    struct Row
    {
        bool moduleThere;
        bool installs;
        int status;
        QString before; // what the package step printed
        QString closing;
    };
    const QString installing = "Installing libpam-fprintd with the package manager\u2026\n";
    const Row rows[] = {
        {true, true, 0, "", start + "pam-auth-update: done\nFingerprint approval enabled.\n"},
        {true, true, 1, "", start + "pam-auth-update: done\nNot changed (cancelled or failed).\n"},
        {false, true, 0, installing, start + "pam-auth-update: done\nFingerprint approval enabled.\n"},
        {false, false, 0, installing, "Not changed (cancelled or failed).\n"},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        fs.program("/usr/bin/pkexec", pkexecBody.arg(row.status));
        if (row.moduleThere)
            fs.file("/usr/share/pam-configs/fprintd", "Name: Fingerprint authentication\n");
        auto checker = fs.checker(true);
        fs.packages->succeeds = row.installs;
        done = 0;
        checker->enableFingerprint(onDone());
        waitForDone();
        EXPECT_FALSE(checker->installing());
        EXPECT_EQ(checker->output(), row.before + row.closing) << checker->output().toStdString();
        EXPECT_EQ(fs.packages->asked.size(), row.moduleThere ? 0u : 1u);
        if (row.installs) {
            EXPECT_EQ(test::readFile(fs.at("/args")), "/usr/sbin/pam-auth-update\n--enable\nfprintd\n");
        }
    }

    // Neither the module nor a package service: both steps as a command for a terminal.
    FakeSystem fs = freshSystem();
    auto checker = fs.checker(true);
    fs.packages->isAvailable = false;
    done = 0;
    checker->enableFingerprint(onDone());
    EXPECT_EQ(checker->manualCommand(),
              "sudo apt-get install libpam-fprintd && sudo pam-auth-update --enable fprintd");
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(checker->installing());

    // pkexec cannot start.
    FakeSystem broken = freshSystem();
    broken.file("/usr/share/pam-configs/fprintd", "Name: Fingerprint authentication\n");
    checker = broken.checker(true);
    checker->enableFingerprint(onDone());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(checker->output().startsWith(start + "Could not run " + broken.at("/usr/bin/pkexec")));
    EXPECT_TRUE(checker->output().endsWith("\nNot changed (cancelled or failed).\n"));
}

TEST_F(InstallerTest, OnDoneIsCalledWhenTheCheckerIsGone)
{
    auto &fs = system();
    const QString go = path("go");
    fs.program("/usr/bin/pkexec", QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\nexit 1").arg(go));
    fs.file("/usr/share/pam-configs/fprintd", "Name: Fingerprint authentication\n");
    auto checker = fs.checker();
    checker->enableFingerprint(onDone());
    checker.reset();
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([this] { return done == 1; }));
}

TEST(SetupCheckerPermissionTest, TextForEachKind)
{
    const std::pair<Kind, QString> rows[] = {
        {Kind::commandLineTools, "Zelvo will install the Debian package build-essential through the package "
                                 "manager, which asks for your password."},
        {Kind::homebrew, ""},
        {Kind::sstpc, "Zelvo will install the Debian package sstp-client through the package manager, which "
                      "asks for your password."},
        {Kind::pppd, "Zelvo will install the Debian package ppp through the package manager, which asks for "
                     "your password."},
        {Kind::kernelPpp, ""},
        {Kind::fingerprint,
         "Zelvo will install libpam-fprintd if needed and run \"pam-auth-update --enable fprintd\" as root, "
         "which adds fingerprint approval to the common login settings (/etc/pam.d/common-auth). The system "
         "asks for your password. This also applies to sudo in a terminal and to logging in."},
    };
    for (const auto &[kind, text] : rows)
        EXPECT_EQ(SetupChecker::permissionText(kind), text) << SetupChecker::rawValue(kind).toStdString();
}

} // namespace
