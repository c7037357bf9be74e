// Runs the model's connect as whoever starts it, with the real /usr/bin/sudo, three times: without
// an administrator password, with a wrong one and with the right one. Prints what each left behind.
#include "FakeServices.h"
#include "app/AppModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: model_connect_probe PRIVATE_DIR SSTPC USER < WRONG-LINE RIGHT-LINE\n");
        return 2;
    }
    // The passwords come on standard input: on the command line every process could read them.
    char wrong[256] = {}, right[256] = {};
    if (!std::fgets(wrong, sizeof wrong, stdin) || !std::fgets(right, sizeof right, stdin))
        return 2;
    const QString passwords[] = {QString::fromUtf8(wrong).chopped(1), QString::fromUtf8(right).chopped(1)};
    AppModel::Services services;
    MemoryKeyStore keys;
    services.keys = std::make_unique<test::SharedKeyStore>(keys);
    services.ownerAuth = std::make_unique<test::ScriptedOwnerAuth>();
    services.autostart =
        std::make_shared<XdgAutostartService>(XdgAutostartService::Options{services.paths, {}});
    services.biometrics = std::make_unique<NoBiometrics>();
    services.terminal = std::make_unique<test::FakeTerminal>(QStringLiteral("no terminal here"));
    services.vpn.privateDir = args[1];
    services.vpn.watcherPath = QStringLiteral(ZELVO_WATCHER);
    // This machine's kernel may lack PPP; sudo is what is tried here, long before pppd would run.
    QTemporaryDir root;
    QDir().mkpath(root.filePath(u"sys/module/ppp_generic"_s));
    services.vpn.system = SystemPaths(root.path());
    // No server answers here; sudo is what this probe is about.
    services.vpn.certificateCheck = test::fakeCertificateCheck();
    AppModel model(std::move(services));
    // Whichever way this ends, a tunnel still running is stopped and given time to end.
    const auto stopTunnel = qScopeGuard([&] {
        if (model.vpn().hasProcess()) {
            model.vpn().disconnect();
            test::waitUntil([&] { return !model.vpn().hasProcess(); }, 15000);
        }
    });
    if (!test::saveConfig(model, u"vpn.example.com"_s, args[3], u"vpn-secret"_s, args[2]).ok())
        return 3;

    const QString attempts[] = {QString(), passwords[0], passwords[1]};
    for (const QString &admin : attempts) {
        model.vpn().setLog(QString());
        model.vpn().setNeedsAdminPassword(false); // as the password sheet does when it closes
        model.connect(admin);
        if (!test::waitUntil([&] { return !model.vpn().hasProcess(); }, 60000))
            return 4;
        const QString log = model.vpn().log();
        std::printf("%d\t%s\t%s\n", model.vpn().needsAdminPassword(),
                    qPrintable(model.vpn().lastExit().value_or(u"-"_s)),
                    log.toUtf8().toPercentEncoding(" ").constData());
    }
    return 0;
}
