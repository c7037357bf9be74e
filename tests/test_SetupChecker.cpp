#include "SetupCheckerFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

namespace {

TEST(SetupCheckerKindTest, RawValuesInOrder)
{
    const char *raw[] = {"commandLineTools", "homebrew", "sstpc", "pppd", "kernelPpp", "touchID"};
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
    QDir().mkpath(fs.at("/sys/module/ppp_generic"));
    fs.file("/etc/pam.d/sudo_local", pamLine.toUtf8());
    auto checker = fs.checker(true);
    checker->check(QString());
    const QList<Item> expected = {
        {Kind::commandLineTools, "Apple Command Line Tools", "Installed", Status::ok, false},
        {Kind::homebrew, "Homebrew", fs.at("/opt/homebrew/bin/brew"), Status::ok, false},
        {Kind::sstpc, "sstpc (SSTP client)", fs.at("/usr/sbin/sstpc"), Status::ok, true},
        {Kind::pppd, "pppd", "Built into macOS", Status::ok, true},
        {Kind::kernelPpp, "PPP support in the kernel", "Available", Status::ok, true},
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
        {Kind::kernelPpp, "PPP support in the kernel",
         "This kernel has no PPP support. Load it with \"sudo modprobe ppp_generic\", or use a kernel with "
         "PPP.",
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
        std::array<Status, 6> statuses;
        bool homebrewRequired;
        bool missingRequired;
    };
    using enum SetupChecker::Status;
    const Row rows[] = {
        // The kernel's PPP is there in rows with pppd, as a module loaded under the fake /sys.
        {"0", false, true, true, true, false, {ok, off, ok, ok, ok, off}, false, false},
        {"1", true, false, true, false, true, {off, ok, missing, ok, ok, unavailable}, true, true},
        {"plain", false, false, true, false, false, {off, missing, missing, ok, ok, unavailable}, true, true},
        {"", true, true, false, true, true, {off, ok, ok, unavailable, unavailable, ok}, false, false},
        {"0",
         false,
         true,
         false,
         false,
         false,
         {ok, off, ok, unavailable, unavailable, unavailable},
         false,
         false},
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
        if (row.pppd) {
            fs.program("/usr/sbin/pppd");
            QDir().mkpath(fs.at("/sys/module/ppp_generic"));
        }
        if (row.pamLine)
            fs.file("/etc/pam.d/sudo_local", pamLine.toUtf8());
        auto checker = fs.checker(row.biometrics);
        checker->check(QString());
        ASSERT_EQ(checker->items().size(), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(checker->items()[i].kind, SetupChecker::allKinds[size_t(i)]);
            EXPECT_EQ(checker->items()[i].status, row.statuses[size_t(i)])
                << "row " << &row - rows << " item " << i;
        }
        EXPECT_EQ(checker->items()[1].required, row.homebrewRequired);
        EXPECT_EQ(checker->missingRequired(), row.missingRequired) << "row " << &row - rows;
        if (row.biometrics && !row.pamLine) {
            EXPECT_EQ(checker->items()[5].detail,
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
    EXPECT_EQ(checker->items().size(), 6);
    EXPECT_EQ(checker->items()[2].status, Status::missing);
    EXPECT_EQ(events, (std::vector<QString>{"path", "items", "path", "items"}));
}

TEST_F(SetupCheckerTest, PresentMeansRootMayExecute)
{
    // Modes as Debian ships them and the ways a path can fail to be a program at all.
    const std::pair<QFile::Permissions, bool> modes[] = {
        {QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther, true},
        {QFile::ReadOwner | QFile::ReadGroup | QFile::ExeGroup, true},
        {QFile::ReadOwner | QFile::ExeOther, true},
        {QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther, false},
    };
    for (const auto &[mode, present] : modes) {
        FakeSystem fs = freshSystem();
        fs.file("/usr/sbin/pppd", "#!/bin/sh\n", mode);
        EXPECT_EQ(SetupChecker::rootMayExecute(fs.at("/usr/sbin/pppd")), present) << int(mode);
        auto checker = fs.checker();
        checker->check(QString());
        EXPECT_EQ(checker->items()[3].status == Status::ok, present) << int(mode);
    }

    FakeSystem fs = freshSystem();
    fs.file("/real/pppd", "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeGroup);
    QDir().mkpath(fs.at("/links"));
    ASSERT_TRUE(QFile::link(fs.at("/real/pppd"), fs.at("/links/pppd")));
    ASSERT_TRUE(QFile::link(fs.at("/real/gone"), fs.at("/links/dangling")));
    QDir().mkpath(fs.at("/usr/sbin/folder"));
    EXPECT_TRUE(SetupChecker::rootMayExecute(fs.at("/links/pppd")));
    EXPECT_FALSE(SetupChecker::rootMayExecute(fs.at("/links/dangling")));
    EXPECT_FALSE(SetupChecker::rootMayExecute(fs.at("/usr/sbin/folder")));
    EXPECT_FALSE(SetupChecker::rootMayExecute(fs.at("/usr/sbin/absent")));
    EXPECT_FALSE(SetupChecker::rootMayExecute(QString()));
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
    // Only sstpc need be ours to run: pppd is for root (and the dip group) alone.
    if (!isExecutableFile("/usr/sbin/sstpc") || !QFileInfo::exists("/usr/sbin/pppd"))
        GTEST_SKIP() << "needs the Debian packages sstp-client and ppp (/usr/sbin/sstpc, /usr/sbin/pppd)";

    SetupChecker checker(SystemPaths(), std::make_unique<NoBiometrics>(), std::make_unique<FakeTerminal>());
    checker.check(QString());
    EXPECT_EQ(checker.sstpcPath(), QStringLiteral("/usr/sbin/sstpc"));
    ASSERT_EQ(checker.items().size(), 6);
    EXPECT_EQ(checker.items()[2].status, Status::ok);
    EXPECT_EQ(checker.items()[3].status, Status::ok);
    EXPECT_FALSE(checker.items()[1].required);
    EXPECT_EQ(checker.items()[5].status, Status::unavailable);
    EXPECT_FALSE(checker.missingRequired());
}

} // namespace
