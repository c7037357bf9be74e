#pragma once

// Every window and sheet Zelvo opens, each as the user opens it over the status window, for the
// tests that look at all of them on one screen.
#include "FakeServices.h"
#include "SampleCertificates.h"
#include "TestSupport.h"
#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "ui/AboutPanel.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/SetupView.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"

#include <QApplication>

#include <functional>
#include <memory>
#include <vector>

namespace test {

// A model with a saved connection and its status window, not shown yet.
struct WindowsUnderTest
{
    WindowsUnderTest()
    {
        writeScript(fake.path("sstpc"), QStringLiteral("exec sleep 30"));
        model = std::make_unique<AppModel>(fake.services());
        model->setup().setShowSetup(false);
        saved = test::saveConfig(*model, "vpn.example.com", "alice", "secret", fake.path("sstpc")).ok();
        window = std::make_unique<StatusWindow>(*model, [] {});
        prompt = std::make_unique<PasswordPromptDialog>(window.get());
    }

    FakeServices fake;
    std::unique_ptr<AppModel> model;
    bool saved = false;
    std::unique_ptr<StatusWindow> window;
    std::unique_ptr<PasswordPromptDialog> prompt;
};

inline QWidget *shownDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == name)
            return widget;
    return nullptr;
}

template <typename Sheet> QWidget *shownSheet(const StatusWindow &window)
{
    for (Sheet *sheet : window.findChildren<Sheet *>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

// The tallest form of the certificate question: a changed certificate with two problems.
inline CertificateReview changedCertificate()
{
    namespace certs = test::certificates;
    CertificateReview review;
    review.server = ServerAddress{QStringLiteral("vpn.example.com"), 443};
    review.chain = {certs::load(certs::leafPem), certs::load(certs::caPem)};
    review.problems = {QStringLiteral("it is signed by an authority this system does not know"),
                       QStringLiteral("it is not valid for vpn.example.com")};
    review.previous = certs::load(certs::oldPem);
    return review;
}

struct WindowCase
{
    const char *name;
    // Opens the window over the shown status window and returns it, or null when none opened.
    std::function<QWidget *(WindowsUnderTest &)> open;
};

inline std::vector<WindowCase> windowCases()
{
    return {
        {"status", [](WindowsUnderTest &t) -> QWidget * { return t.window.get(); }},
        {"status with the log",
         [](WindowsUnderTest &t) -> QWidget * {
             t.window->view()->toggleLog();
             return t.window.get();
         }},
        {"settings editor",
         [](WindowsUnderTest &t) {
             t.model->setShowConfigEditor(true);
             return shownSheet<ConfigEditorView>(*t.window);
         }},
        {"administrator password",
         [](WindowsUnderTest &t) {
             t.model->vpn().setNeedsAdminPassword(true);
             return shownSheet<AdminPasswordSheet>(*t.window);
         }},
        {"certificate trust",
         [](WindowsUnderTest &t) {
             t.model->vpn().setCertificateReview(changedCertificate());
             return shownSheet<CertificateTrustSheet>(*t.window);
         }},
        {"certificate trust, first use with an authority",
         [](WindowsUnderTest &t) {
             CertificateReview review = changedCertificate();
             review.previous.reset();
             t.model->vpn().setCertificateReview(review);
             return shownSheet<CertificateTrustSheet>(*t.window);
         }},
        {"components",
         [](WindowsUnderTest &t) {
             t.model->setup().setShowSetup(true);
             return shownSheet<SetupView>(*t.window);
         }},
        {"About",
         [](WindowsUnderTest &t) {
             AboutPanel::show(t.window.get());
             return shownDialog(QLatin1String(AboutPanel::objectName));
         }},
        {"password prompt",
         [](WindowsUnderTest &t) {
             t.prompt->ask(QStringLiteral("open the VPN connection config"), QStringLiteral("alice"),
                           [](const std::optional<QString> &, const PasswordPrompt::Decide &) {});
             return shownDialog(QStringLiteral("passwordPrompt"));
         }},
    };
}

} // namespace test
