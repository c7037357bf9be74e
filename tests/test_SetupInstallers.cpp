// The command runner and the installers built on it.
#include "SetupCheckerFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Each exit status from run() is added to exits by the callback made in start(), so a test can
// check the value and also that one report came and no second. gtest builds a new fixture for each
// test, so the fields start empty.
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
        // The callback holds this, so a test may not return while its program still runs: the
        // report would reach a destroyed fixture.
        checker->run(program, arguments, env, [this](int status) {
            exits.push_back(status);
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

    QString script(const QString &body) { return test::writeScript(path(u"program"_s), body); }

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
        // The third script sends SIGTERM, number 15, to its own shell. The expected status is that
        // bare 15, not the 143 (128 + 15) a shell would give for it.
        EXPECT_EQ(exits.front(), status) << body;
    }
    EXPECT_EQ(output.count(), 0);
    EXPECT_TRUE(checker->output().isEmpty());
}

TEST_F(RunnerTest, OutputArrivesAsItIsWrittenAndIsOnlyEverExtended)
{
    checker->setShowSetup(true); // unrelated fields stay as they are
    // The script loops until this file exists, so the test can inspect the output while the
    // program is certain to be running.
    const QString go = path(u"go"_s);
    start(script(QStringLiteral("printf 'first '\necho err >&2\nwhile [ ! -e '%1' ]; do sleep 0.02; done\n"
                                "printf 'second'")
                     .arg(go)));
    ASSERT_TRUE(test::waitUntil([this] { return checker->output() == u"first err\n"_s; }))
        << checker->output().toStdString();
    EXPECT_TRUE(exits.empty());
    QFile(go).open(QIODevice::WriteOnly);
    waitForExit();
    EXPECT_EQ(exits.front(), 0);
    EXPECT_EQ(checker->output(), u"first err\nsecond"_s);
    EXPECT_TRUE(checker->showSetup());
}

TEST_F(RunnerTest, CharactersSplitAcrossWritesStayWhole)
{
    // "€" is E2 82 AC; the program writes it in two parts, and ends with half of another.
    start(script(u"printf 'price \\342\\202'\nsleep 0.3\nprintf '\\254 a\\377b \\342\\202'"_s));
    waitForExit();
    // In octal the script prints E2 82, pauses so that the two parts arrive apart, then prints AC,
    // which completes the sign. \377 is FF, a byte UTF-8 does not use, and the closing E2 82 lacks
    // its third byte, so each of the two gives one U+FFFD.
    EXPECT_EQ(checker->output(), QStringLiteral("price € a\uFFFDb \uFFFD"));
}

TEST_F(RunnerTest, InputIsAtItsEndAndArgumentsArePassedAsWords)
{
    start(script(u"cat\nprintf '[%s]' \"$@\""_s), {u"a b"_s, u"\"q\""_s, u"$HOME"_s, u""_s, u"é"_s, u"*"_s});
    waitForExit();
    // cat ends when its input does; were standard input left open, printf would not be reached.
    // printf repeats its format for each argument, so every word gets its own brackets. The empty
    // word shows as [], and $HOME and * arrive unexpanded because no shell has parsed them on the
    // way.
    EXPECT_EQ(checker->output(), QStringLiteral("[a b][\"q\"][$HOME][][é][*]"));
}

TEST_F(RunnerTest, ProgramThatCannotStartIsReportedBeforeRunReturns)
{
    QFile plain(path(u"plain"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A name with placeholders in it is given as it is, not filled again with the error.
    for (const QString &program :
         {path(u"absent"_s), path(u"plain"_s), dir.path(), path(u"absent %1 %2"_s)}) {
        checker.reset();
        checker = system().checker();
        exits.clear();
        start(program);
        // There is no wait here: the -1 must already be in exits when run() comes back.
        ASSERT_EQ(exits, std::vector<int>{-1}) << program.toStdString();
        EXPECT_TRUE(onMainThread);
        // One arg() call does not look again at the text it put in, so the name "absent %1 %2"
        // keeps its placeholders; a second arg() chained on would fill them.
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
    // The three cases of a merge: INHERITED is set here and absent from the map, REPLACED is in
    // both and the map wins, EXTRA is in the map alone.
    qputenv("ZELVO_RUNNER_INHERITED", "kept");
    qputenv("ZELVO_RUNNER_REPLACED", "ours");
    start(script(u"printf '%s|%s|%s|%s' \"$PATH\" \"$ZELVO_RUNNER_INHERITED\" \"$ZELVO_RUNNER_REPLACED\" "
                 "\"$EXTRA\""_s),
          {},
          QMap<QString, QString>{{u"PATH"_s, u"/custom/bin:/bin"_s},
                                 {u"ZELVO_RUNNER_REPLACED"_s, u"theirs"_s},
                                 {u"EXTRA"_s, u"x"_s}});
    waitForExit();
    EXPECT_EQ(checker->output(), u"/custom/bin:/bin|kept|theirs|x"_s);

    // Without an environment of its own the program inherits ours unchanged.
    exits.clear();
    checker->run(script(u"printf '%s|%s' \"$PATH\" \"$ZELVO_RUNNER_REPLACED\""_s), {}, std::nullopt,
                 [this](int status) { exits.push_back(status); });
    const qsizetype before = checker->output().size();
    ASSERT_TRUE(test::waitUntil([this] { return !exits.empty(); }));
    EXPECT_EQ(checker->output().mid(before), qEnvironmentVariable("PATH") + u"|ours"_s);
    // These variables belong to the whole test process and would otherwise reach the programs of
    // later tests.
    qunsetenv("ZELVO_RUNNER_INHERITED");
    qunsetenv("ZELVO_RUNNER_REPLACED");
}

TEST_F(RunnerTest, ProgramOutlivesTheCheckerAndItsEndIsStillReported)
{
    const QString go = path(u"go"_s);
    start(script(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\necho late\nexit 4").arg(go)));
    // The script cannot have ended yet, since go does not exist. It writes "late" when the checker
    // is gone; if that write killed it with SIGPIPE, the status would be 13 and not 4.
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
        // Without a context object the connection lasts as long as the checker that emits the
        // signal, so the reference to it stays valid in the lambda.
        QObject::connect(&checker, &SetupChecker::installingChanged, [this, &checker] {
            events.push_back(u"installing:"_s + (checker.installing()
                                                     ? SetupChecker::rawValue(*checker.installing())
                                                     : u"none"_s));
        });
        QObject::connect(&checker, &SetupChecker::outputChanged, [this] {
            // Neighbouring output signals count as one event, so the expected order does not
            // depend on how many pieces the text comes in.
            if (events.empty() || events.back() != u"output"_s)
                events.push_back(u"output"_s);
        });
    }

    std::function<void()> onDone()
    {
        return [this] {
            ++done;
            events.push_back(u"done"_s);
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
        {Kind::sstpc, u"sstp-client"_s, true, u"sstp-client installed.\n"_s},
        {Kind::pppd, u"ppp"_s, false, u"Not installed (cancelled or failed).\n"_s},
        {Kind::commandLineTools, u"build-essential"_s, true, u"build-essential installed.\n"_s},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        auto checker = fs.checker();
        // With hold set the request stays open until finish(), which leaves time to try a second
        // install while the first one runs.
        fs.packages->hold = true;
        fs.packages->succeeds = row.succeeds;
        fs.packages->lines = {row.package + u" 1.0-1"_s};
        // 5 gets no line of its own, being less than 10 above the 0 already printed. 10, 35 and
        // 100 are 10, 25 and 65 above the figure before, and each is shown.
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
        // One and not two: the install that was turned away does not call its onDone either. No
        // wait is needed, as finish() runs the whole ending before it returns.
        EXPECT_EQ(done, 1);
        EXPECT_FALSE(checker->installing());
        EXPECT_EQ(checker->output(), u"Installing "_s + row.package + u" with the package manager\u2026\n"_s +
                                         row.package + u" 1.0-1\n0% done\n10% done\n35% done\n100% done\n"_s +
                                         row.closing);
        // installing is cleared before the closing line is added, and onDone comes last, so its
        // receiver finds a free checker and the complete output.
        EXPECT_EQ(events, (std::vector<QString>{u"installing:"_s + SetupChecker::rawValue(row.kind),
                                                u"output"_s, u"installing:none"_s, u"output"_s, u"done"_s}));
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
    EXPECT_EQ(checker->manualCommand(), u"sudo apt-get install sstp-client"_s);
    EXPECT_EQ(manual.count(), 1);
    EXPECT_EQ(checker->output(), u"No package service (PackageKit) is running. Install from a terminal with: "
                                 "sudo apt-get install sstp-client\n"_s);
    EXPECT_TRUE(fs.packages->asked.empty());
    EXPECT_EQ(installing.count(), 0);
    // No step ran, so none is reported as done; the command now waits for the user, and a later
    // check clears it.
    EXPECT_EQ(done, 0);

    const QString script = path(u"cache/Zelvo/install-packages.sh"_s);
    checker->openManualCommand();
    EXPECT_EQ(fs.terminal->opened, QStringList{script});
    // The closing read waits for Return, so the script does not end before the user has had time
    // to see the result.
    EXPECT_EQ(test::readFile(script),
              "#!/bin/sh\nsudo apt-get install sstp-client\necho\n"
              "echo \"Finished. Go back to Zelvo and click Check Again.\"\nread line\n");
    EXPECT_TRUE(checker->output().endsWith(
        u"The command opened in a terminal. Follow it there, then click Check Again.\n"_s));

    fs.terminal->failure = u"no terminal here"_s;
    checker->openManualCommand();
    EXPECT_TRUE(checker->output().endsWith(u"Could not open a terminal: no terminal here\n"_s));

    // A check that still misses it keeps the command; once sstpc is there it goes.
    checker->check(QString());
    EXPECT_EQ(checker->manualCommand(), u"sudo apt-get install sstp-client"_s);
    fs.program(u"/usr/sbin/sstpc"_s);
    checker->check(QString());
    EXPECT_FALSE(checker->manualCommand());
}

TEST_F(InstallerTest, TheManualCommandScriptIsWrittenAfreshExecutableOrSaysWhy)
{
    const QString script = path(u"cache/Zelvo/install-packages.sh"_s);
    const QByteArray expected = "#!/bin/sh\nsudo apt-get install ppp\necho\n"
                                "echo \"Finished. Go back to Zelvo and click Check Again.\"\nread line\n";
    auto &fs = system();
    auto checker = fs.checker();
    fs.packages->isAvailable = false;
    checker->install(Kind::pppd, onDone());

    // The folder cannot be made: a file stands in its place. Nothing is opened.
    QDir().mkpath(path(u"cache"_s));
    QFile(path(u"cache/Zelvo"_s)).open(QIODevice::WriteOnly);
    checker->openManualCommand();
    const QString prefix = u"Could not open a terminal: "_s;
    const QString said = checker->output().mid(checker->output().lastIndexOf(prefix));
    EXPECT_TRUE(said.endsWith(u'\n') && said.size() > prefix.size() + 1) << checker->output().toStdString();
    EXPECT_TRUE(fs.terminal->opened.isEmpty());
    QFile::remove(path(u"cache/Zelvo"_s));

    // The mode is set, not left to the umask; a changed file is written afresh and opened again.
    for (int round = 0; round < 2; ++round) {
        // With a umask of 077 a file asked for as 0755 would be created as 0700, so the check
        // below needs the mode to be set explicitly. The umask is process-wide and is put back at
        // once.
        const mode_t mask = ::umask(077);
        checker->openManualCommand();
        ::umask(mask);
        EXPECT_EQ(test::readFile(script), expected);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        // Leaves other contents and mode 0600 behind, so the second round has to restore both the
        // text and the execute bits.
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
    // This pkexec writes its arguments, one per line, to a file two folders above its own: from
    // usr/bin that is the root of the fake system, where at("/args") finds it. arg() fills in the
    // exit status and leaves %s alone.
    const QString pkexecBody = QStringLiteral("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../../args\"\n"
                                              "echo 'pam-auth-update: done'\nexit %1");
    const QString start =
        u"Enabling fingerprint approval for sudo\u2026\n$ pkexec pam-auth-update --enable fprintd\n"_s;
    // Enabling takes two steps: the package, if the module's file is missing, then pkexec. In the
    // last row the first step fails, which ends the whole task.
    struct Row
    {
        bool moduleThere;
        bool installs;
        int status;
        QString before; // what the package step printed
        QString closing;
    };
    // Inside this task the package step adds no closing line of its own; the text goes straight on
    // to the next step or to the one closing line for both.
    const QString installing = u"Installing libpam-fprintd with the package manager\u2026\n"_s;
    const Row rows[] = {
        {true, true, 0, u""_s, start + u"pam-auth-update: done\nFingerprint approval enabled.\n"_s},
        {true, true, 1, u""_s, start + u"pam-auth-update: done\nNot changed (cancelled or failed).\n"_s},
        {false, true, 0, installing, start + u"pam-auth-update: done\nFingerprint approval enabled.\n"_s},
        {false, false, 0, installing, u"Not changed (cancelled or failed).\n"_s},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        fs.program(u"/usr/bin/pkexec"_s, pkexecBody.arg(row.status));
        if (row.moduleThere)
            fs.file(u"/usr/share/pam-configs/fprintd"_s, "Name: Fingerprint authentication\n");
        auto checker = fs.checker(true);
        fs.packages->succeeds = row.installs;
        done = 0;
        checker->enableFingerprint(onDone());
        waitForDone();
        EXPECT_FALSE(checker->installing());
        EXPECT_EQ(checker->output(), row.before + row.closing) << checker->output().toStdString();
        EXPECT_EQ(fs.packages->asked.size(), row.moduleThere ? 0u : 1u);
        // Where the package step failed pkexec was not started, so there is no argument file to
        // read.
        if (row.installs) {
            EXPECT_EQ(test::readFile(fs.at(u"/args"_s)), "/usr/sbin/pam-auth-update\n--enable\nfprintd\n");
        }
    }

    // Neither the module nor a package service: both steps as a command for a terminal.
    FakeSystem fs = freshSystem();
    auto checker = fs.checker(true);
    fs.packages->isAvailable = false;
    done = 0;
    checker->enableFingerprint(onDone());
    // && keeps the second command from running when the package could not be installed.
    EXPECT_EQ(checker->manualCommand(),
              u"sudo apt-get install libpam-fprintd && sudo pam-auth-update --enable fprintd"_s);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(checker->installing());

    // pkexec cannot start.
    FakeSystem broken = freshSystem();
    // No pkexec is placed in this system. run() reports such a failure before it returns, so done
    // is already 1 below without a wait.
    broken.file(u"/usr/share/pam-configs/fprintd"_s, "Name: Fingerprint authentication\n");
    checker = broken.checker(true);
    checker->enableFingerprint(onDone());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(checker->output().startsWith(start + u"Could not run "_s + broken.at(u"/usr/bin/pkexec"_s)));
    EXPECT_TRUE(checker->output().endsWith(u"\nNot changed (cancelled or failed).\n"_s));
}

TEST_F(InstallerTest, OnDoneIsCalledWhenTheCheckerIsGone)
{
    auto &fs = system();
    const QString go = path(u"go"_s);
    fs.program(u"/usr/bin/pkexec"_s,
               QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\nexit 1").arg(go));
    fs.file(u"/usr/share/pam-configs/fprintd"_s, "Name: Fingerprint authentication\n");
    auto checker = fs.checker();
    // Held by the missing go file, pkexec is still running when the checker goes. Its exit, here
    // with a failure, must still reach onDone, or a caller relying on it would wait forever.
    checker->enableFingerprint(onDone());
    checker.reset();
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([this] { return done == 1; }));
}

// The loop follows this table and not the enum, so a new kind is covered only once it gets a row
// here. homebrew and kernelPpp have an empty text.
TEST(SetupCheckerPermissionTest, TextForEachKind)
{
    const std::pair<Kind, QString> rows[] = {
        {Kind::commandLineTools, u"Zelvo will install the Debian package build-essential through the package "
                                 "manager, which asks for your password."_s},
        {Kind::homebrew, u""_s},
        {Kind::sstpc, u"Zelvo will install the Debian package sstp-client through the package manager, which "
                      "asks for your password."_s},
        {Kind::pppd, u"Zelvo will install the Debian package ppp through the package manager, which asks for "
                     "your password."_s},
        {Kind::kernelPpp, u""_s},
        {Kind::fingerprint,
         u"Zelvo will install libpam-fprintd if needed and run \"pam-auth-update --enable fprintd\" as root, "
         "which adds fingerprint approval to the common login settings (/etc/pam.d/common-auth). The system "
         "asks for your password. This also applies to sudo in a terminal and to logging in."_s},
    };
    for (const auto &[kind, text] : rows)
        EXPECT_EQ(SetupChecker::permissionText(kind), text) << SetupChecker::rawValue(kind).toStdString();
}

} // namespace
