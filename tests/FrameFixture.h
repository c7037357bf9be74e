#pragma once

#include "app/AppModel.h"
#include "Fakes.h"
#include "app/LaunchContext.h"
#include "MemoryKeyStore.h"
#include "TestSupport.h"
#include "ui/ZelvoApp.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace test {

// A fake tunnel client: connecting until the file "go" appears, then connected; every SIGTERM is
// counted in "terms" (once "ready" is there) and ends it unless the file "ignore-term" is there.
inline const char *fakeClient = R"sh(d="$(dirname "$0")"
trap 'echo TERM >> "$d/terms"; [ -e "$d/ignore-term" ] || exit 0' TERM
: > "$d/ready"
while [ ! -e "$d/go" ]; do sleep 0.05; done
echo "local  IP address 10.0.0.2"
while :; do sleep 0.05; done)sh";

// A whole application on fakes: user folders in a temporary folder, no tray unless asked for,
// and a delegate whose delayed jobs and end of the application the test runs by hand.
class FrameFixture : public ::testing::Test
{
protected:
    struct Scheduled
    {
        std::chrono::milliseconds delay;
        std::function<void()> job;
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            savedEnvironment.emplace_back(name, qgetenv(name));
        QDir().mkpath(path("config"));
        QDir().mkpath(path("cache"));
        QDir().mkpath(path("run"));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_CACHE_HOME", path("cache").toUtf8());
        qputenv("XDG_RUNTIME_DIR", path("run").toUtf8());
        writeScript(path("sudo"), QString::fromLatin1(fakeSudo));
        writeScript(path("sstpc"), QString::fromLatin1(fakeClient));
        LaunchContext::startHidden = false;
        LaunchContext::showStatusWindow = nullptr;
    }

    void TearDown() override
    {
        app.reset();
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto &[name, value] : savedEnvironment) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        LaunchContext::startHidden = false;
        LaunchContext::showStatusWindow = nullptr;
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    AppModel::Services services() const
    {
        AppModel::Services services;
        services.paths = SystemPaths(path("root"));
        services.keys = std::make_unique<MemoryKeyStore>();
        services.ownerAuth = std::make_unique<ScriptedOwnerAuth>();
        services.autostart =
            std::make_unique<XdgAutostart>(XdgAutostart::Options{SystemPaths(), "/bin/true"});
        services.biometrics = std::make_unique<SystemBiometrics>();
        services.terminal = std::make_unique<FakeTerminal>(QStringLiteral("no terminal in tests"));
        services.vpn.sudoPath = path("sudo");
        services.vpn.privateDir = path("run/zelvo");
        return services;
    }

    // With `realDelay`, the delegate's own timer runs the delayed jobs, after that many milliseconds.
    ZelvoApp &make(bool launchedAtLogin = false, bool tray = false,
                   std::optional<int> realDelay = std::nullopt)
    {
        ZelvoApp::Options options;
        options.trayAvailable = tray;
        options.delegate.launchedAtLogin = [this, launchedAtLogin] {
            ++loginChecks;
            return launchedAtLogin;
        };
        if (realDelay) {
            options.delegate.terminateDelay = std::chrono::milliseconds(*realDelay);
        } else {
            options.delegate.schedule = [this](std::chrono::milliseconds delay, std::function<void()> job) {
                scheduled.push_back({delay, std::move(job)});
            };
        }
        options.delegate.terminate = [this] { ++terminations; };
        app = std::make_unique<ZelvoApp>(services(), std::move(options));
        return *app;
    }

    VPNController &vpn() const { return app->model().vpn(); }

    void configure()
    {
        ASSERT_TRUE(app->model().saveConfig(QStringLiteral("vpn.example.com"), QStringLiteral("alice"),
                                            QStringLiteral("secret"), path("sstpc")));
    }

    void touch(const QString &name)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Brings the controller into `state` through the fake client; `ended` is disconnected after a run.
    void reach(VPNController::State state, bool ended = false)
    {
        using State = VPNController::State;
        if (state == State::disconnected && !ended)
            return;
        configure();
        app->model().connect(QString());
        ASSERT_TRUE(vpn().hasProcess()) << vpn().log().toStdString();
        // Signals that come before the client's trap is set would end it at once.
        ASSERT_TRUE(waitUntil([this] { return QFile::exists(path("ready")); }));
        if (state == State::connected) {
            touch("go");
            ASSERT_TRUE(waitUntil([this] { return vpn().state() == State::connected; }))
                << vpn().log().toStdString();
        } else if (state == State::disconnecting) {
            touch("ignore-term");
            vpn().disconnect();
            ASSERT_TRUE(waitUntil([this] { return terms() == 1; }));
        } else if (state == State::disconnected) {
            vpn().disconnect();
            ASSERT_TRUE(waitUntil([this] { return !vpn().hasProcess(); }));
        }
        ASSERT_EQ(vpn().state(), state);
    }

    // How many termination signals the fake client got.
    int terms() const { return int(readFile(path("terms")).count('\n')); }

    QTemporaryDir dir;
    std::vector<std::pair<const char *, QByteArray>> savedEnvironment;
    std::unique_ptr<ZelvoApp> app;
    std::vector<Scheduled> scheduled;
    int terminations = 0;
    int loginChecks = 0;
};

} // namespace test
