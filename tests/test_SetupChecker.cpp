#include "SetupCheckerFixture.h"
#include "platform/TunnelLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Looks a row up by its kind, since the Homebrew rows may be absent and shift the positions of the
// rest. The reference is good only while items() hands out a reference to a list the checker
// keeps, so copy the row if it must outlive the next check().
const Item &itemOf(const SetupChecker &checker, Kind kind)
{
    // Static, so that a reference can still be returned when no row matches.
    static const Item none{};
    for (const Item &item : checker.items()) {
        if (item.kind == kind)
            return item;
    }
    // A non-fatal failure: ASSERT macros return void and cannot be used in a function that returns
    // a value. The test goes on with the default row.
    ADD_FAILURE() << "no row " << SetupChecker::rawValue(kind).toStdString();
    return none;
}

// Pins the text and the order of the kinds together, so that renaming or moving one fails here.
TEST(SetupCheckerKindTest, RawValuesInOrder)
{
    const char *raw[] = {"commandLineTools", "homebrew",       "sstpc",      "pppd",
                         "kernelPpp",        "rightToConnect", "fingerprint"};
    // Both counts are compared: an enumerator added without an entry in allKinds fails the first
    // or the second. They are fatal because the loop indexes allKinds up to the length of raw.
    ASSERT_EQ(size_t(QMetaEnum::fromType<SetupChecker::Kind>().keyCount()), std::size(raw));
    ASSERT_EQ(SetupChecker::allKinds.size(), std::size(raw));
    for (size_t i = 0; i < std::size(raw); ++i)
        EXPECT_EQ(SetupChecker::rawValue(SetupChecker::allKinds[i]), QLatin1String(raw[i]));
}

TEST_F(SetupCheckerTest, CreatedWithInitialValuesAndWithoutChecking)
{
    auto &fs = system();
    auto checker = fs.checker();
    EXPECT_TRUE(checker->items().isEmpty());
    EXPECT_FALSE(checker->installing());
    EXPECT_TRUE(checker->output().isEmpty());
    EXPECT_FALSE(checker->showSetup());
    EXPECT_FALSE(checker->sstpcPath());
    // Without rows nothing counts as missing, so false here does not yet mean that the machine is
    // ready.
    EXPECT_FALSE(checker->missingRequired());

    // The signal comes on a change only: false to false is silent, false to true emits, true to
    // true is silent, which makes one.
    QSignalSpy showSetup(checker.get(), &SetupChecker::showSetupChanged);
    checker->setShowSetup(false);
    checker->setShowSetup(true);
    checker->setShowSetup(true);
    EXPECT_EQ(showSetup.count(), 1);
    EXPECT_TRUE(checker->showSetup());
}

TEST_F(SetupCheckerTest, SstpcSearchOrderAndSkipping)
{
    // Listed in the order of the search, which the rows below rely on when they cut entries off
    // the front.
    const QStringList fixed = {u"/opt/homebrew/sbin/sstpc"_s, u"/opt/homebrew/bin/sstpc"_s,
                               u"/usr/local/sbin/sstpc"_s,    u"/usr/local/bin/sstpc"_s,
                               u"/usr/sbin/sstpc"_s,          u"/usr/bin/sstpc"_s};
    struct Row
    {
        const char *configured; // "exe", "missing", "plain", "dir" or empty
        QStringList executable;
        QStringList plain;    // present without execute permission
        const char *expected; // "configured", a fixed path, or empty for absent
    };
    // A row with fixed.mid(n) lacks the first n places, so entry n must win: mid(2) starts at
    // /usr/local/sbin/sstpc. The row with fixed.mid(0, 5) as plain files puts something not
    // executable in the five earlier places, and the sixth is still found. A configured path that
    // is no executable file falls back to the same search.
    const Row rows[] = {
        {"", fixed, {}, "/opt/homebrew/sbin/sstpc"},
        {"exe", fixed, {}, "configured"},
        {"missing", {u"/usr/local/bin/sstpc"_s, u"/usr/sbin/sstpc"_s}, {}, "/usr/local/bin/sstpc"},
        {"plain", {u"/usr/sbin/sstpc"_s}, {}, "/usr/sbin/sstpc"},
        {"dir", {}, {}, ""},
        {"", fixed.mid(1), {}, "/opt/homebrew/bin/sstpc"},
        {"", fixed.mid(2), {}, "/usr/local/sbin/sstpc"},
        {"", fixed.mid(3), {}, "/usr/local/bin/sstpc"},
        {"", fixed.mid(4), {}, "/usr/sbin/sstpc"},
        {"", fixed.mid(5), {}, "/usr/bin/sstpc"},
        {"", {u"/usr/bin/sstpc"_s}, fixed.mid(0, 5), "/usr/bin/sstpc"},
        {"", {}, fixed, ""},
    };
    for (const Row &row : rows) {
        // A new tree for each row, or the programs of an earlier row would be found again.
        FakeSystem fs = freshSystem();
        for (const QString &p : row.executable)
            fs.program(p);
        for (const QString &p : row.plain)
            fs.file(p, "#!/bin/sh\n");
        // Stays null for the rows with an empty kind, which stands for no configured path.
        QString configured;
        const QByteArray kind(row.configured);
        // For "missing" the path is named but nothing is created there. "plain" and "dir" use the
        // comma operator to create the entry first and then yield its path.
        if (kind == "exe")
            configured = fs.program(u"/home/me/my-sstpc"_s);
        else if (kind == "missing")
            configured = fs.at(u"/home/me/gone"_s);
        else if (kind == "plain")
            configured = (fs.file(u"/home/me/plain"_s, "#!/bin/sh\n"), fs.at(u"/home/me/plain"_s));
        else if (kind == "dir")
            configured = (QDir().mkpath(fs.at(u"/home/me/dir"_s)), fs.at(u"/home/me/dir"_s));

        auto checker = fs.checker();
        checker->check(configured);
        const QString context = QStringLiteral("configured '%1', expected '%2'")
                                    .arg(QString::fromUtf8(row.configured), QString::fromUtf8(row.expected));
        const QByteArray expected(row.expected);
        // The message may dereference the optional: it is evaluated only when the expectation
        // fails, and then there is a path. A configured path already carries the tree's root,
        // while a fixed one still needs at().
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
    const QString target = test::writeScript(fs.at(u"/elsewhere"_s), u"exit 0"_s);
    // QFile::link does not create the parent directory of the link.
    QDir().mkpath(fs.at(u"/usr/sbin"_s));
    ASSERT_TRUE(QFile::link(target, fs.at(u"/usr/sbin/sstpc"_s)));
    auto checker = fs.checker();
    checker->check(QString());
    EXPECT_EQ(checker->sstpcPath(), fs.at(u"/usr/sbin/sstpc"_s));
}

TEST_F(SetupCheckerTest, BrewSearchOrder)
{
    const QStringList all = {u"/opt/homebrew/bin/brew"_s, u"/usr/local/bin/brew"_s,
                             u"/home/linuxbrew/.linuxbrew/bin/brew"_s};
    // Each row holds the executable places, the places with a plain file, and the expected path,
    // empty for none. In the fourth row the first two places hold files without execute permission
    // and the third is taken.
    const std::tuple<QStringList, QStringList, QString> rows[] = {
        {all, {}, u"/opt/homebrew/bin/brew"_s},
        {all.mid(1), {}, u"/usr/local/bin/brew"_s},
        {all.mid(2), {}, u"/home/linuxbrew/.linuxbrew/bin/brew"_s},
        {all.mid(2), all.mid(0, 2), u"/home/linuxbrew/.linuxbrew/bin/brew"_s},
        {{}, all, u""_s},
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

// Compared word for word in the two tests that expect a whole list of rows.
const QString withoutLauncher =
    u"Zelvo's tunnel launcher is not installed, so sudo runs sstpc itself. A sudo rule for sstpc gives full "
    "root to whoever holds it; Zelvo's package installs a launcher that starts only the tunnel."_s;

// The launcher counts only where nobody but root can change it; sudo's listing then says whether
// this account may run it (this account is in neither group here).
TEST_F(SetupCheckerTest, RightToConnectFollowsTheLauncherAndWhatSudoLists)
{
    // The files made here belong to the user running the test, so the launcher is root's file only
    // when that user is root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the launcher counts only as root's file";
    const struct
    {
        const char *name;
        bool launcher;
        QFile::Permissions extra;
        int sudoExit; // -1: no sudo
        Status status;
    } rows[] = {
        {"no launcher", false, {}, 0, Status::off},
        {"launcher others may change", true, QFile::WriteOther, 0, Status::off},
        {"launcher, sudo lists it", true, {}, 0, Status::ok},
        {"launcher, sudo refuses", true, {}, 1, Status::missing},
        {"launcher, no sudo", true, {}, -1, Status::missing},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FakeSystem fs = freshSystem();
        const QString launcher = TunnelLauncher::installPath();
        if (row.launcher) {
            // The base mode lets nobody write. The extra bit is all that separates the second row
            // from the third, and it turns ok into off although sudo answers 0 in both.
            fs.file(launcher, "#!/bin/sh\n",
                    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | row.extra);
        }
        if (row.sudoExit >= 0) {
            fs.file(u"/usr/bin/sudo"_s,
                    QStringLiteral("#!/bin/sh\n[ \"$*\" = \"-n -l -- %1\" ] || exit 9\nexit %2\n")
                        .arg(launcher)
                        .arg(row.sudoExit)
                        .toUtf8(),
                    QFile::ReadOwner | QFile::ExeOwner);
        }
        auto checker = fs.checker();
        checker->check(QString());
        const Item item = itemOf(*checker, Kind::rightToConnect);
        EXPECT_EQ(item.status, row.status) << item.detail.toStdString();
        // Holds in each row, even the missing ones: lacking this right does not make a required
        // part missing.
        EXPECT_FALSE(item.required);
        // A new group membership takes effect at the next login, hence the advice to log out.
        if (row.status == Status::missing) {
            EXPECT_TRUE(item.detail.contains(u" zelvo\"; then log out and in again."_s))
                << item.detail.toStdString();
        }
    }
}

TEST_F(SetupCheckerTest, ItemsWhenEverythingIsThere)
{
    auto &fs = system();
    // The build tools are recognised by the package's file list in dpkg's database, not by looking
    // for a compiler.
    fs.file(u"/var/lib/dpkg/info/build-essential.list"_s, "/usr/share/doc/build-essential\n");
    fs.program(u"/home/linuxbrew/.linuxbrew/bin/brew"_s);
    fs.program(u"/usr/sbin/sstpc"_s);
    fs.program(u"/usr/sbin/pppd"_s);
    QDir().mkpath(fs.at(u"/sys/module/ppp_generic"_s));
    fs.file(u"/etc/pam.d/common-auth"_s, pamLine.toUtf8());
    auto checker = fs.checker(true);
    checker->check(QString());
    // The whole list is compared, so order, titles and details count too. A program that was found
    // shows its path as the detail. Right to connect is off because this tree has no launcher, and
    // as it is not required, missingRequired() stays false.
    const QList<Item> expected = {
        {Kind::commandLineTools, u"Build tools (build-essential)"_s, u"Installed"_s, Status::ok, false},
        {Kind::homebrew, u"Homebrew"_s, fs.at(u"/home/linuxbrew/.linuxbrew/bin/brew"_s), Status::ok, false},
        {Kind::sstpc, u"sstpc (SSTP client)"_s, fs.at(u"/usr/sbin/sstpc"_s), Status::ok, true},
        {Kind::pppd, u"pppd (PPP daemon)"_s, fs.at(u"/usr/sbin/pppd"_s), Status::ok, true},
        {Kind::kernelPpp, u"PPP support in the kernel"_s, u"Available"_s, Status::ok, true},
        {Kind::rightToConnect, u"Right to connect"_s, withoutLauncher, Status::off, false},
        {Kind::fingerprint, u"Fingerprint approval for sudo"_s, u"Enabled"_s, Status::ok, false},
    };
    EXPECT_EQ(checker->items(), expected);
    EXPECT_FALSE(checker->missingRequired());
}

TEST_F(SetupCheckerTest, ItemsWhenNothingIsThere)
{
    auto checker = system().checker();
    checker->check(QString());
    // Without Homebrew its two rows are not shown at all.
    const QList<Item> expected = {
        {Kind::sstpc, u"sstpc (SSTP client)"_s, u"Makes the VPN connection. Debian package: sstp-client."_s,
         Status::missing, true},
        {Kind::pppd, u"pppd (PPP daemon)"_s, u"sstpc runs it for the connection. Debian package: ppp."_s,
         Status::missing, true},
        {Kind::kernelPpp, u"PPP support in the kernel"_s,
         u"This kernel has no PPP support. Load it with \"sudo modprobe ppp_generic\", or use a kernel with "
         "PPP."_s,
         Status::unavailable, true},
        {Kind::rightToConnect, u"Right to connect"_s, withoutLauncher, Status::off, false},
        {Kind::fingerprint, u"Fingerprint approval for sudo"_s, u"No fingerprint reader found."_s,
         Status::unavailable, false},
    };
    EXPECT_EQ(checker->items(), expected);
    // The missing sstpc and pppd cause this; the kernel row, though required, is unavailable
    // rather than missing and would not do it alone.
    EXPECT_TRUE(checker->missingRequired());
}

TEST_F(SetupCheckerTest, TheReaderRowFollowsALateAnswerAndOneProbeServesManyChecks)
{
    auto &fs = system();
    fs.program(u"/usr/sbin/sstpc"_s);
    fs.file(u"/etc/pam.d/common-auth"_s, pamLine.toUtf8());
    auto checker = fs.checker(true);
    // Set before check(), so that the probe stays open until answer() and the row can be seen in
    // between. The PAM line is already there, yet the row must not say enabled while the reader is
    // unknown.
    fs.biometrics->hold = true;
    checker->check(QString());
    // Nothing to enable yet, and no claim that there is no reader.
    const Item looking{Kind::fingerprint, u"Fingerprint approval for sudo"_s,
                       u"Looking for a fingerprint reader…"_s, Status::unavailable, false};
    EXPECT_EQ(itemOf(*checker, Kind::fingerprint), looking);
    const QList<Item> before = checker->items();
    // The first probe is still open, so this check joins it instead of starting another.
    checker->check(QString());
    EXPECT_EQ(fs.biometrics->probes, 1);

    // Created after both checks, so it counts just the signal that the late answer causes.
    QSignalSpy changed(checker.get(), &SetupChecker::itemsChanged);
    fs.biometrics->answer();
    EXPECT_EQ(changed.count(), 1);
    QList<Item> expected = before;
    // The fingerprint row is the last one, and it alone may differ from the earlier list.
    expected.last() = {Kind::fingerprint, u"Fingerprint approval for sudo"_s, u"Enabled"_s, Status::ok,
                       false};
    EXPECT_EQ(checker->items(), expected);

    // A later check shows the last answer until its own comes.
    fs.biometrics->available = false;
    // The former probe has been answered, so this check starts a second one.
    checker->check(QString());
    EXPECT_EQ(fs.biometrics->probes, 2);
    EXPECT_EQ(itemOf(*checker, Kind::fingerprint).status, Status::ok);
    fs.biometrics->answer();
    EXPECT_EQ(itemOf(*checker, Kind::fingerprint).detail, u"No fingerprint reader found."_s);
    // Index 0 is sstpc here because the tree has no Homebrew. The late answer must leave this row
    // as it was.
    EXPECT_EQ(itemOf(*checker, Kind::sstpc), before[0]);
}

TEST_F(SetupCheckerTest, StatusCombinations)
{
    struct Row
    {
        bool brew, buildTools, sstpc, pppd, kernel, reader, pamLine;
        // In row order: five entries without brew, seven with it, since build tools and Homebrew
        // then come first.
        QList<Status> statuses;
        bool missingRequired;
    };
    using enum SetupChecker::Status;
    // In the third row brew and the build tools give ok, ok, then sstpc is missing, pppd and the
    // kernel are ok, right to connect is off and the fingerprint unavailable; the missing sstpc
    // sets the flag. The fourth has build tools but no brew, so no row tells of them. The
    // fingerprint is unavailable without a reader even if the PAM line exists, off with a reader
    // alone, and ok with both.
    const Row rows[] = {
        {false, false, true, true, true, true, false, {ok, ok, ok, off, off}, false},
        {true, false, true, true, true, false, true, {off, ok, ok, ok, ok, off, unavailable}, false},
        {true, true, false, true, true, false, false, {ok, ok, missing, ok, ok, off, unavailable}, true},
        {false, true, true, false, true, true, true, {ok, missing, ok, off, ok}, true},
        // The kernel's PPP cannot be installed from here, so its absence alone does not count.
        {false, false, true, true, false, false, false, {ok, ok, unavailable, off, unavailable}, false},
    };
    for (const Row &row : rows) {
        FakeSystem fs = freshSystem();
        if (row.brew)
            fs.program(u"/usr/local/bin/brew"_s);
        // An empty file will do: its presence counts, not its content.
        if (row.buildTools)
            fs.file(u"/var/lib/dpkg/info/build-essential.list"_s, "");
        if (row.sstpc)
            fs.program(u"/usr/local/sbin/sstpc"_s);
        if (row.pppd)
            fs.program(u"/usr/sbin/pppd"_s);
        if (row.kernel)
            QDir().mkpath(fs.at(u"/sys/module/ppp_generic"_s));
        if (row.pamLine)
            fs.file(u"/etc/pam.d/common-auth"_s, pamLine.toUtf8());
        auto checker = fs.checker(row.reader);
        checker->check(QString());
        QList<Status> statuses;
        for (const Item &item : checker->items())
            statuses << item.status;
        // The pointer difference is the row's index, counted from 0.
        EXPECT_EQ(statuses, row.statuses) << "row " << &row - rows;
        EXPECT_EQ(checker->missingRequired(), row.missingRequired) << "row " << &row - rows;
        if (row.reader && !row.pamLine) {
            EXPECT_EQ(itemOf(*checker, Kind::fingerprint).detail,
                      u"Optional. Touch the reader instead of typing your password when sudo asks."_s);
        }
    }
}

TEST_F(SetupCheckerTest, CheckSetsThePathFirstAndReplacesTheLastResult)
{
    auto &fs = system();
    fs.program(u"/usr/sbin/sstpc"_s);
    auto checker = fs.checker();
    std::vector<QString> events;
    QObject::connect(checker.get(), &SetupChecker::sstpcPathChanged, [&] { events.push_back(u"path"_s); });
    // Runs inside check(), so the comparison sees the state at the moment of the signal; a path
    // stored after the rows were built would show up here.
    QObject::connect(checker.get(), &SetupChecker::itemsChanged, [&] {
        events.push_back(u"items"_s);
        // The sstpc item is built from the path just stored.
        EXPECT_EQ(itemOf(*checker, Kind::sstpc).detail,
                  checker->sstpcPath().value_or(u"Makes the VPN connection. Debian package: sstp-client."_s));
    });
    checker->check(QString());
    EXPECT_EQ(checker->sstpcPath(), fs.at(u"/usr/sbin/sstpc"_s));

    // The second check has to drop the path found by the first. The path thus changes in both
    // checks, which is why "path" appears twice in the events.
    QFile::remove(fs.at(u"/usr/sbin/sstpc"_s));
    checker->check(QString());
    EXPECT_FALSE(checker->sstpcPath());
    // Five rows again, not ten: the new result replaces the old one.
    EXPECT_EQ(checker->items().size(), 5);
    EXPECT_EQ(itemOf(*checker, Kind::sstpc).status, Status::missing);
    EXPECT_EQ(events, (std::vector<QString>{u"path"_s, u"items"_s, u"path"_s, u"items"_s}));
}

// Root may run a file if any of the three execute bits is set, whoever it is meant for, so one bit
// for the owner, the group or others is enough and none is too few.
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
        fs.file(u"/usr/sbin/pppd"_s, "#!/bin/sh\n", mode);
        // Asked directly and then through the pppd row, to show that the row follows the same
        // rule.
        EXPECT_EQ(SetupChecker::rootMayExecute(fs.at(u"/usr/sbin/pppd"_s)), present) << int(mode);
        auto checker = fs.checker();
        checker->check(QString());
        EXPECT_EQ(itemOf(*checker, Kind::pppd).status == Status::ok, present) << int(mode);
    }

    FakeSystem fs = freshSystem();
    // The one execute bit is on the link's target, so the link must be followed to find it.
    fs.file(u"/real/pppd"_s, "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeGroup);
    QDir().mkpath(fs.at(u"/links"_s));
    ASSERT_TRUE(QFile::link(fs.at(u"/real/pppd"_s), fs.at(u"/links/pppd"_s)));
    ASSERT_TRUE(QFile::link(fs.at(u"/real/gone"_s), fs.at(u"/links/dangling"_s)));
    // A directory usually has execute bits as well, so the bits alone must not make it a program.
    QDir().mkpath(fs.at(u"/usr/sbin/folder"_s));
    EXPECT_TRUE(SetupChecker::rootMayExecute(fs.at(u"/links/pppd"_s)));
    EXPECT_FALSE(SetupChecker::rootMayExecute(fs.at(u"/links/dangling"_s)));
    EXPECT_FALSE(SetupChecker::rootMayExecute(fs.at(u"/usr/sbin/folder"_s)));
    EXPECT_FALSE(SetupChecker::rootMayExecute(fs.at(u"/usr/sbin/absent"_s)));
    EXPECT_FALSE(SetupChecker::rootMayExecute(QString()));
}

TEST_F(SetupCheckerTest, CommonAuthLines)
{
    // Leading white space and a Windows line end do no harm, while a commented line or one of type
    // session does not count. The line may stand among others. One byte that is not UTF-8 makes
    // the whole file count as not enabled, even with a good line after it.
    const std::pair<QByteArray, bool> rows[] = {
        {pamLine.toUtf8(), true},
        {"   \t" + pamLine.toUtf8(), true},
        {"\xc2\xa0" + pamLine.toUtf8(), true}, // a no-break space is white space too
        {"auth sufficient pam_fprintd.so\r\n", true},
        {"# " + pamLine.toUtf8(), false},
        {"session optional pam_fprintd.so\n", false},
        {"# here are the per-package modules (the \"Primary\" block)\n" + pamLine.toUtf8() +
             "auth\t[success=1 default=ignore]\tpam_unix.so nullok try_first_pass\n",
         true},
        {"auth\t[success=1 default=ignore]\tpam_unix.so nullok\n", false},
        {"", false},
        {"\xff\n" + pamLine.toUtf8(), false}, // not UTF-8
    };
    for (const auto &[content, enabled] : rows) {
        FakeSystem fs = freshSystem();
        fs.file(u"/etc/pam.d/common-auth"_s, content);
        EXPECT_EQ(SetupChecker::fingerprintForSudoEnabled(SystemPaths(fs.root)), enabled)
            << content.toStdString();
    }

    // A file that is absent, or a directory in its place, reads as not enabled.
    FakeSystem absent = freshSystem();
    EXPECT_FALSE(SetupChecker::fingerprintForSudoEnabled(SystemPaths(absent.root)));
    FakeSystem folder = freshSystem();
    QDir().mkpath(folder.at(u"/etc/pam.d/common-auth"_s));
    EXPECT_FALSE(SetupChecker::fingerprintForSudoEnabled(SystemPaths(folder.root)));
}

TEST(SetupCheckerSystemTest, DebianSstpcAndPppdLeaveNothingRequiredMissing)
{
    // These places are searched before /usr/sbin/sstpc, so a program in one of them would be
    // reported instead and the expected path would not hold.
    for (const char *earlier : {"/opt/homebrew/sbin/sstpc", "/opt/homebrew/bin/sstpc",
                                "/usr/local/sbin/sstpc", "/usr/local/bin/sstpc"}) {
        if (isExecutableFile(QLatin1String(earlier)))
            GTEST_SKIP() << earlier << " is installed and comes first";
    }
    // Only sstpc need be ours to run: pppd is for root (and the dip group) alone.
    if (!isExecutableFile(u"/usr/sbin/sstpc"_s) || !QFileInfo::exists(u"/usr/sbin/pppd"_s))
        GTEST_SKIP() << "needs the Debian packages sstp-client and ppp (/usr/sbin/sstpc, /usr/sbin/pppd)";

    // SystemPaths without a root means the real file system. The reader and the terminal are still
    // replaced, so the result does not depend on the machine's hardware and no terminal is opened.
    SetupChecker checker(SystemPaths(), std::make_unique<NoBiometrics>(), std::make_unique<FakeTerminal>());
    checker.check(QString());
    EXPECT_EQ(checker.sstpcPath(), QStringLiteral("/usr/sbin/sstpc"));
    EXPECT_EQ(itemOf(checker, Kind::sstpc).status, Status::ok);
    EXPECT_EQ(itemOf(checker, Kind::pppd).status, Status::ok);
    EXPECT_EQ(itemOf(checker, Kind::fingerprint).status, Status::unavailable);
    // Just missing is ruled out: off and unavailable may occur, for example on a machine without
    // Homebrew or a kernel without PPP.
    for (const Item &item : checker.items())
        EXPECT_NE(item.status, Status::missing) << SetupChecker::rawValue(item.kind).toStdString();
}

} // namespace
