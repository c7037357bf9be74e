#pragma once

#include "app/AppModel.h"
#include "Fakes.h"
#include "MemoryKeyStore.h"
#include "TestSupport.h"
#include "platform/AutostartService.h"
#include "platform/Biometrics.h"
#include "platform/OwnerAuth.h"
#include "platform/Terminal.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace test {

// An application model on fakes, in a temporary folder: the fixed paths live under root/, the
// user's folders under home/. Place fake programs before calling model().
class SheetTestModel
{
public:
    SheetTestModel()
    {
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("home/config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("home/cache")));
    }

    ~SheetTestModel()
    {
        host.reset(); // and the sheets on it, before the model they show
        appModel.reset();
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("XDG_CACHE_HOME", savedCache);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString at(const QString &fixed) const { return dir.filePath("root") + fixed; }

    QString program(const QString &fixed, const QString &body = QStringLiteral("exit 0")) const
    {
        QDir().mkpath(QFileInfo(at(fixed)).path());
        return writeScript(at(fixed), body);
    }

    AppModel &model()
    {
        if (!appModel) {
            AppModel::Services services;
            services.paths = SystemPaths(dir.filePath("root"));
            auto memoryKeys = std::make_unique<MemoryKeyStore>();
            keys = memoryKeys.get();
            services.keys = std::move(memoryKeys);
            services.ownerAuth = std::make_unique<ScriptedOwnerAuth>();
            services.autostart = std::make_unique<XdgAutostart>(XdgAutostart::Options{services.paths, {}});
            services.biometrics = std::make_unique<FakeBiometrics>(biometrics);
            auto fakeTerminal = std::make_unique<FakeTerminal>();
            terminal = fakeTerminal.get();
            services.terminal = std::move(fakeTerminal);
            services.vpn.sudoPath = dir.filePath("no-sudo");
            services.vpn.privateDir = dir.filePath("private");
            appModel = std::make_unique<AppModel>(std::move(services));
        }
        return *appModel;
    }

    // The status window the sheets open over.
    QWidget *window()
    {
        if (!host) {
            host = std::make_unique<QWidget>();
            host->resize(600, 400);
            host->show();
        }
        return host.get();
    }

    // Opens a sheet the way the status window does.
    static void present(QDialog &sheet)
    {
        sheet.setWindowModality(Qt::WindowModal);
        sheet.open();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    bool biometrics = false; // read when the model is made
    MemoryKeyStore *keys = nullptr;
    FakeTerminal *terminal = nullptr;

private:
    QByteArray savedConfig;
    QByteArray savedCache;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<AppModel> appModel;
};

} // namespace test
