// Connects once with the engine, from whatever terminal this runs in, through the given sudo, and
// prints whether the engine came to need the administrator password and the log.
#include "FakeCertificateCheck.h"
#include "tunnel/VPNController.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: terminal_connect_probe SUDO SSTPC\n");
        return 2;
    }
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(u"root/sys/module/ppp_generic"_s));
    VPNController::Options options;
    options.sudoPath = args[1];
    options.privateDir = dir.filePath(u"private"_s);
    options.watcherPath = QStringLiteral(ZELVO_WATCHER);
    options.system = SystemPaths(dir.filePath(u"root"_s));
    options.certificateCheck = test::fakeCertificateCheck();
    VPNController vpn(options);
    QObject::connect(&vpn, &VPNController::stateChanged, &app, [&] {
        if (vpn.state() == VPNController::State::disconnected)
            app.quit();
    });
    QTimer::singleShot(20000, &app, [&] {
        std::printf("timed out\n");
        vpn.disconnect();
    });
    vpn.connect(u"vpn.example.com"_s, u"alice"_s, u"secret"_s, args[2], QString());
    if (vpn.hasProcess())
        app.exec();
    std::printf("needs password: %s\n%s", vpn.needsAdminPassword() ? "yes" : "no", qPrintable(vpn.log()));
    return 0;
}
