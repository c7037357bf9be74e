#pragma once

#include "FakeServices.h"
#include "app/AppModel.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <memory>

namespace test {

// An application model on fakes, and a window for its sheets. Place fake programs and set the
// knobs of `services` before calling model().
class SheetTestModel
{
public:
    ~SheetTestModel()
    {
        host.reset(); // and the sheets on it, before the model they show
        appModel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString at(const QString &fixed) const { return services.at(fixed); }

    QString program(const QString &fixed, const QString &body = QStringLiteral("exit 0")) const
    {
        return services.program(fixed, body);
    }

    AppModel &model()
    {
        if (!appModel)
            appModel = std::make_unique<AppModel>(services.services());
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

    FakeServices services;
    QTemporaryDir &dir = services.dir;
    MemoryKeyStore *keys = services.keys;
    bool &biometrics = services.biometrics;

private:
    std::unique_ptr<QWidget> host;
    std::unique_ptr<AppModel> appModel;
};

} // namespace test
