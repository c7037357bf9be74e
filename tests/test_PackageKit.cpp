#include "FakePackageService.h"
#include "Fakes.h"
#include "TestSupport.h"
#include "components/SetupChecker.h"
#include "platform/FprintdBiometrics.h"
#include "platform/PackageKitInstaller.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

using test::PackageScript;

class PackageKitTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start"; }

    void startService() { service.make<test::FakePackageKit>(bus.connect(u"service"_s), script); }

    struct Outcome
    {
        QStringList lines;
        QList<int> percents;
        // Empty until the job ends, so that a failed job (false) can be told from one that is
        // still running.
        std::optional<bool> installed;
        // A second end would overwrite `installed` without a trace; the count shows it.
        int finishedCount = 0;
    };

    Outcome install(const QStringList &names)
    {
        Outcome outcome;
        PackageKitInstaller installer(bus.connect(u"client"_s));
        installer.install(names, {[&](const QString &line) { outcome.lines << line; },
                                  [&](int percent) { outcome.percents << percent; },
                                  [&](bool installed) {
                                      outcome.installed = installed;
                                      ++outcome.finishedCount;
                                  }});
        EXPECT_TRUE(test::waitUntil([&] { return outcome.installed.has_value(); }));
        test::spin(50); // nothing more is reported after the end
        return outcome;
    }

    test::PrivateBus bus;
    test::ServiceThread service;
    PackageScript script;
};

TEST_F(PackageKitTest, AvailableOnlyWhereTheServiceIs)
{
    EXPECT_FALSE(PackageKitInstaller(bus.connect(u"client"_s)).available());
    startService();
    EXPECT_TRUE(PackageKitInstaller(bus.connect(u"client2"_s)).available());
    EXPECT_FALSE(PackageKitInstaller(QDBusConnection(QStringLiteral("never connected"))).available());
}

TEST_F(PackageKitTest, ResolvesThenInstallsWhatIsMissingWithProgress)
{
    script.available = {{u"sstp-client"_s, u"sstp-client;1.0.19-1;amd64;debian"_s},
                        {u"ppp"_s, u"ppp;2.4.9-1;amd64;debian"_s}};
    script.installed = {u"ppp"_s};
    startService();
    const Outcome outcome = install({u"sstp-client"_s, u"ppp"_s});

    ASSERT_EQ(script.resolves.size(), 1u);
    EXPECT_EQ(script.resolves[0].second, (QStringList{u"sstp-client"_s, u"ppp"_s}));
    ASSERT_EQ(script.installs.size(), 1u);
    EXPECT_EQ(script.installs[0].first, 2u); // only trusted packages
    EXPECT_EQ(script.installs[0].second, QStringList{u"sstp-client;1.0.19-1;amd64;debian"_s});
    EXPECT_TRUE(script.hints.contains(u"interactive=true"_s));
    EXPECT_EQ(outcome.lines, QStringList{u"sstp-client 1.0.19-1"_s});
    EXPECT_EQ(outcome.percents, (QList<int>{0, 40, 100})); // 101 means "not known"
    EXPECT_EQ(outcome.installed, true);
    EXPECT_EQ(outcome.finishedCount, 1);
}

TEST_F(PackageKitTest, EndsWithoutInstallingWhenNothingIsLeftOrANameIsUnknown)
{
    script.available = {{u"ppp"_s, u"ppp;2.4.9-1;amd64;debian"_s}};
    script.installed = {u"ppp"_s};
    startService();
    Outcome outcome = install({u"ppp"_s});
    EXPECT_EQ(outcome.installed, true);
    EXPECT_EQ(outcome.lines, QStringList{u"Already installed."_s});

    outcome = install({u"ppp"_s, u"no-such-package"_s});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_EQ(outcome.lines, QStringList{u"The package no-such-package was not found."_s});
    EXPECT_TRUE(script.installs.empty());
}

TEST_F(PackageKitTest, ErrorsEndTheJobWithTheirWords)
{
    script.available = {{u"ppp"_s, u"ppp;2.4.9-1;amd64;debian"_s}};
    script.installError = std::make_pair(10u, QStringLiteral("Failed to download ppp"));
    startService();
    Outcome outcome = install({u"ppp"_s});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_TRUE(outcome.lines.contains(u"Failed to download ppp"_s))
        << outcome.lines.join(u'|').toStdString();
    EXPECT_EQ(outcome.finishedCount, 1);

    script.installError.reset();
    script.refuseInstall = true;
    outcome = install({u"ppp"_s});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_EQ(outcome.lines, QStringList{u"The package service refused: Not authorized"_s});
}

TEST_F(PackageKitTest, NoServiceEndsTheJobOnce)
{
    const Outcome outcome = install({u"ppp"_s});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_EQ(outcome.finishedCount, 1);
    ASSERT_EQ(outcome.lines.size(), 1);
    EXPECT_TRUE(outcome.lines[0].startsWith(u"The package service refused: "_s));
}

// The answer of one probe, after the event loop has brought it.
std::optional<bool> probeOnce(Biometrics &reader)
{
    std::optional<bool> answer;
    reader.probe([&](bool available) { answer = available; });
    EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    return answer;
}

TEST_F(PackageKitTest, FingerprintReaderIsThereWhenFprintdListsADevice)
{
    FprintdBiometrics absent(bus.connect(u"client"_s));
    EXPECT_EQ(probeOnce(absent), false);
    auto *manager = service.make<test::FakeFprintManager>(bus.connect(u"fprint"_s), 0);
    FprintdBiometrics none(bus.connect(u"client2"_s));
    EXPECT_EQ(probeOnce(none), false);
    service.run([manager] { manager->devices = 1; });
    FprintdBiometrics one(bus.connect(u"client3"_s));
    EXPECT_EQ(probeOnce(one), true);
    bool called = false;
    FprintdBiometrics(QDBusConnection(u"never connected"_s)).probe([&](bool available) {
        called = true;
        EXPECT_FALSE(available);
    });
    EXPECT_TRUE(called);
}

TEST_F(PackageKitTest, ALateFprintdIsAskedOnceAndItsAnswerReachesEveryProbe)
{
    auto *manager = service.make<test::FakeFprintManager>(bus.connect(u"fprint"_s), 1);
    service.run([manager] { manager->hold = true; });
    FprintdBiometrics reader(bus.connect(u"client"_s));
    std::vector<bool> answers;
    reader.probe([&](bool available) { answers.push_back(available); });
    reader.probe([&](bool available) { answers.push_back(available); });
    EXPECT_TRUE(answers.empty());
    int calls = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        service.run([&] { calls = manager->calls; });
        return calls > 0;
    }));
    test::spin(50); // a second call would have arrived by now
    service.run([&] { calls = manager->calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(answers.empty());

    service.run([manager] { manager->answerHeld(); });
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    // Asked afresh once answered.
    service.run([manager] { manager->hold = false; });
    EXPECT_EQ(probeOnce(reader), true);
    service.run([&] { calls = manager->calls; });
    EXPECT_EQ(calls, 2);
}

TEST_F(PackageKitTest, AnFprintdThatNeverAnswersHoldsNothingUp)
{
    auto *manager = service.make<test::FakeFprintManager>(bus.connect(u"fprint"_s), 1);
    service.run([manager] { manager->hold = true; });

    // The check returns at once with the row still open, and closes it without a reader at the
    // call's end.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SetupChecker checker(SystemPaths(root.path()),
                         std::make_unique<FprintdBiometrics>(bus.connect(u"client"_s), 200),
                         std::make_unique<test::FakeTerminal>());
    checker.check(QString());
    const auto fingerprintRow = [&] {
        for (const SetupChecker::Item &item : checker.items())
            if (item.kind == SetupChecker::Kind::fingerprint)
                return item;
        return SetupChecker::Item{};
    };
    EXPECT_EQ(fingerprintRow().detail, u"Looking for a fingerprint reader…"_s);
    ASSERT_TRUE(
        test::waitUntil([&] { return fingerprintRow().detail == u"No fingerprint reader found."_s; }));
    EXPECT_EQ(fingerprintRow().status, SetupChecker::Status::unavailable);

    // A reader whose owner goes away with a call under way tells nobody.
    bool called = false;
    {
        FprintdBiometrics reader(bus.connect(u"client2"_s));
        reader.probe([&](bool) { called = true; });
    }
    test::spin(50);
    EXPECT_FALSE(called);
}

} // namespace
