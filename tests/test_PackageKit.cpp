#include "FakePackageService.h"
#include "TestSupport.h"
#include "platform/FprintdBiometrics.h"
#include "platform/PackageKitInstaller.h"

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
        std::optional<bool> installed;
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

TEST_F(PackageKitTest, FingerprintReaderIsThereWhenFprintdListsADevice)
{
    EXPECT_FALSE(FprintdBiometrics(bus.connect(u"client"_s)).biometricsAvailable());
    auto *manager = service.make<test::FakeFprintManager>(bus.connect(u"fprint"_s), 0);
    EXPECT_FALSE(FprintdBiometrics(bus.connect(u"client2"_s)).biometricsAvailable());
    service.run([manager] { manager->devices = 1; });
    EXPECT_TRUE(FprintdBiometrics(bus.connect(u"client3"_s)).biometricsAvailable());
}

} // namespace
