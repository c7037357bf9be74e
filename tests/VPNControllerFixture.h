#pragma once

// A controller with a fake sudo and fake tunnel clients in a folder of its own, and what it announced.

#include "FakeCertificateCheck.h"
#include "TestSupport.h"
#include "tunnel/VPNController.h"

#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using State = VPNController::State;

using namespace std::chrono_literals;

class VPNControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::writeScript(path(u"sudo"_s), QString::fromLatin1(test::fakeSudo));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    VPNController::Options options(std::chrono::milliseconds grace = 8000ms)
    {
        VPNController::Options options;
        options.sudoPath = path(u"sudo"_s);
        options.stopGracePeriod = grace;
        options.privateDir = path(u"private"_s);
        options.watcherPath = QStringLiteral(ZELVO_WATCHER);
        // A kernel with PPP, and a fixed time for the log's own lines.
        QDir().mkpath(path(u"root/sys/module/ppp_generic"_s));
        options.system = SystemPaths(path(u"root"_s));
        options.wallClock = [] { return QDateTime(QDate(2026, 12, 1), QTime(9, 5, 7)); };
        options.certificateCheck = test::fakeCertificateCheck(certificate);
        return options;
    }

    VPNController &controller(std::chrono::milliseconds grace = 8000ms)
    {
        if (!vpn) {
            vpn = std::make_unique<VPNController>(options(grace));
            QObject::connect(vpn.get(), &VPNController::stateChanged, vpn.get(),
                             [this] { states.push_back(vpn->state()); });
            QObject::connect(vpn.get(), &VPNController::detailsChanged, vpn.get(), [this] {
                if (vpn->localIP())
                    seenLocalIP = *vpn->localIP();
                if (vpn->remoteIP())
                    seenRemoteIP = *vpn->remoteIP();
                if (vpn->connectedSince())
                    sawConnectedSince = true;
            });
        }
        return *vpn;
    }

    // A fake tunnel client that writes each chunk as a separate write, then exits with the code.
    QString client(const QList<QByteArray> &chunks, int exitCode = 0, const QString &name = u"sstpc"_s)
    {
        QString body;
        for (int i = 0; i < chunks.size(); ++i) {
            const QString chunk = path(QStringLiteral("%1.out%2").arg(name).arg(i));
            QFile file(chunk);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(chunks[i]);
            body += QStringLiteral("cat '%1'; sleep 0.1\n").arg(chunk);
        }
        body += QStringLiteral("exit %1").arg(exitCode);
        return test::writeScript(path(name), body);
    }

    QString sleepingClient(const QString &prelude = {}, const QString &name = u"sstpc"_s)
    {
        return test::writeScript(path(name), prelude + u"\nexec sleep 30"_s);
    }

    void start(const QString &sstpc, const QString &admin = {}, const QString &password = u"secret"_s)
    {
        controller().connect(u"vpn.example.com"_s, u"alice"_s, password, sstpc, admin);
    }

    void waitForEnd()
    {
        ASSERT_TRUE(test::waitUntil([this] { return !vpn->hasProcess(); })) << vpn->log().toStdString();
    }

    QStringList args() const
    {
        QString text = QString::fromUtf8(test::readFile(path(u"args"_s)));
        text.chop(1);
        return text.split(u'\n');
    }

    QTemporaryDir dir;
    // What the fake check of the server's certificate answers; by default the system trusts it.
    std::shared_ptr<test::FakeCertificateCheck::Answer> certificate =
        std::make_shared<test::FakeCertificateCheck::Answer>();
    std::vector<State> states;
    QString seenLocalIP, seenRemoteIP;
    bool sawConnectedSince = false;
    std::unique_ptr<VPNController> vpn;
};

// The time of the fixture's wall clock, as the log's own lines start with it.
#define OWN_TIME "Dec  1 09:05:07 "
inline const QString own = QStringLiteral(OWN_TIME);
inline const QString connecting = own + QStringLiteral("Connecting to vpn.example.com…\n") + own +
                                  QStringLiteral("The server's certificate is trusted by this system.\n");
