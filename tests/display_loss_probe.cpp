// Runs a tunnel under a controller in a QGuiApplication on the display it is given, and waits there
// until the display goes. Prints "up" once the tunnel client has said "ready".
#include "FakeCertificateCheck.h"
#include "tunnel/VPNController.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: display_loss_probe FOLDER SSTPC\n");
        return 2;
    }
    const QDir folder(args[1]);
    VPNController::Options options;
    options.sudoPath = folder.filePath(QStringLiteral("sudo"));
    options.privateDir = folder.filePath(QStringLiteral("private"));
    options.watcherPath = QStringLiteral(ZELVO_WATCHER);
    QDir().mkpath(folder.filePath(QStringLiteral("root/sys/module/ppp_generic")));
    options.system = SystemPaths(folder.filePath(QStringLiteral("root")));
    options.certificateCheck = test::fakeCertificateCheck();
    VPNController vpn(options);
    QObject::connect(&vpn.tunnelLog(), &TunnelLog::appended, &vpn, [&vpn] {
        static bool said = false;
        if (!said && vpn.log().contains(QStringLiteral("ready"))) {
            said = true;
            std::printf("up\n");
            std::fflush(stdout);
        }
    });
    vpn.connect(QStringLiteral("vpn.example.com"), QStringLiteral("alice"), QStringLiteral("secret"), args[2],
                QString());
    return QGuiApplication::exec();
}
