/*
 * Runs the package installer and the fingerprint reader check against fake services on a private
 * D-Bus, so the system's own services play no part. A test fills `script` with what the fake
 * package service should answer, starts it, and runs a job through install(). The Outcome then
 * tells what the client reported, while the same script tells what the service was asked.
 */
#include "FakePackageService.h"
#include "TestSupport.h"
#include "platform/FprintdBiometrics.h"
#include "platform/PackageKitInstaller.h"

namespace {

using test::PackageScript;

class PackageKitTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start"; }

    void startService() { service.make<test::FakePackageKit>(bus.connect("service"), script); }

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
        // Made after `outcome`, which its callbacks hold by reference, and used for this one job
        // only.
        PackageKitInstaller installer(bus.connect("client"));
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
    EXPECT_FALSE(PackageKitInstaller(bus.connect("client")).available());
    startService();
    EXPECT_TRUE(PackageKitInstaller(bus.connect("client2")).available());
    // Qt gives an unconnected connection for a name that was never opened, so this asks without a
    // bus.
    EXPECT_FALSE(PackageKitInstaller(QDBusConnection(QStringLiteral("never connected"))).available());
}

TEST_F(PackageKitTest, ResolvesThenInstallsWhatIsMissingWithProgress)
{
    script.available = {{"sstp-client", "sstp-client;1.0.19-1;amd64;debian"},
                        {"ppp", "ppp;2.4.9-1;amd64;debian"}};
    // ppp is both known and installed, so the resolve must name both packages but the install only
    // sstp-client.
    script.installed = {"ppp"};
    startService();
    const Outcome outcome = install({"sstp-client", "ppp"});

    ASSERT_EQ(script.resolves.size(), 1u);
    EXPECT_EQ(script.resolves[0].second, (QStringList{"sstp-client", "ppp"}));
    ASSERT_EQ(script.installs.size(), 1u);
    EXPECT_EQ(script.installs[0].first, 2u); // only trusted packages
    EXPECT_EQ(script.installs[0].second, QStringList{"sstp-client;1.0.19-1;amd64;debian"});
    EXPECT_TRUE(script.hints.contains("interactive=true"));
    // The line shown is built from the first two fields of the package id: name and version,
    // without architecture and origin.
    EXPECT_EQ(outcome.lines, QStringList{"sstp-client 1.0.19-1"});
    EXPECT_EQ(outcome.percents, (QList<int>{0, 40, 100})); // 101 means "not known"
    EXPECT_EQ(outcome.installed, true);
    EXPECT_EQ(outcome.finishedCount, 1);
}

TEST_F(PackageKitTest, EndsWithoutInstallingWhenNothingIsLeftOrANameIsUnknown)
{
    script.available = {{"ppp", "ppp;2.4.9-1;amd64;debian"}};
    script.installed = {"ppp"};
    startService();
    Outcome outcome = install({"ppp"});
    EXPECT_EQ(outcome.installed, true);
    EXPECT_EQ(outcome.lines, QStringList{"Already installed."});

    // One unknown name ends the whole job as failed, even though the other package is already
    // there.
    outcome = install({"ppp", "no-such-package"});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_EQ(outcome.lines, QStringList{"The package no-such-package was not found."});
    EXPECT_TRUE(script.installs.empty());
}

TEST_F(PackageKitTest, ErrorsEndTheJobWithTheirWords)
{
    script.available = {{"ppp", "ppp;2.4.9-1;amd64;debian"}};
    script.installError = std::make_pair(10u, QStringLiteral("Failed to download ppp"));
    startService();
    Outcome outcome = install({"ppp"});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_TRUE(outcome.lines.contains("Failed to download ppp")) << outcome.lines.join('|').toStdString();
    EXPECT_EQ(outcome.finishedCount, 1);

    // The fake reads the script anew for each job, so the next answer can be changed without
    // restarting the service.
    script.installError.reset();
    script.refuseInstall = true;
    outcome = install({"ppp"});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_EQ(outcome.lines, QStringList{"The package service refused: Not authorized"});
}

TEST_F(PackageKitTest, NoServiceEndsTheJobOnce)
{
    const Outcome outcome = install({"ppp"});
    EXPECT_EQ(outcome.installed, false);
    EXPECT_EQ(outcome.finishedCount, 1);
    ASSERT_EQ(outcome.lines.size(), 1);
    // Only the start is compared, as the rest is the bus's own error text.
    EXPECT_TRUE(outcome.lines[0].startsWith("The package service refused: "));
}

TEST_F(PackageKitTest, FingerprintReaderIsThereWhenFprintdListsADevice)
{
    EXPECT_FALSE(FprintdBiometrics(bus.connect("client")).biometricsAvailable());
    // The service alone is not enough: with 0 devices listed there is still no reader, and with 1
    // there is.
    auto *manager = service.make<test::FakeFprintManager>(bus.connect("fprint"), 0);
    EXPECT_FALSE(FprintdBiometrics(bus.connect("client2")).biometricsAvailable());
    service.run([manager] { manager->devices = 1; });
    EXPECT_TRUE(FprintdBiometrics(bus.connect("client3")).biometricsAvailable());
}

} // namespace
