#pragma once

// Every window and sheet Zelvo opens, each as the user opens it over the status window, for the
// tests that look at all of them on one screen.
#include "FakeServices.h"
#include "SampleCertificates.h"
#include "TestSupport.h"
#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "settings/TrustedCertificates.h"
#include "tunnel/AttemptTexts.h"
#include "tunnel/ServerCertificate.h"
#include "ui/AboutPanel.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/PasswordPromptDialog.h"
#include "ui/SetupView.h"
#include "ui/SharedActions.h"
#include "ui/StatusView.h"
#include "ui/StatusWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace test {

// A model with a saved connection and its status window, not shown yet.
struct WindowsUnderTest
{
    WindowsUnderTest()
    {
        writeScript(fake.path(u"sstpc"_s), QStringLiteral("exec sleep 30"));
        model = std::make_unique<AppModel>(fake.services());
        model->setup().setShowSetup(false);
        saved = test::saveConfig(*model, u"vpn.example.com"_s, u"alice"_s, u"secret"_s, fake.path(u"sstpc"_s))
                    .ok();
        actions = std::make_unique<SharedActions>(*model, MenuActions{[this] { window->open(); }, {}, {}});
        window = std::make_unique<StatusWindow>(*model, *actions);
        prompt = std::make_unique<PasswordPromptDialog>(window.get());
    }

    FakeServices fake;
    std::unique_ptr<AppModel> model;
    bool saved = false;
    std::unique_ptr<SharedActions> actions; // outlives the window, which holds some of them
    std::unique_ptr<StatusWindow> window;
    // Declared last so it is destroyed first. The window is its parent and would otherwise delete
    // it, leaving this pointer to delete it a second time.
    std::unique_ptr<PasswordPromptDialog> prompt;
};

// Searches the whole application, not just one window's children, so a visible dialog of the same
// name left from earlier could be returned instead.
inline QWidget *shownDialog(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == name)
            return widget;
    return nullptr;
}

// Finds a sheet by type among the window's descendants at any depth. Hidden ones are passed over,
// so a sheet that exists but did not open gives null.
template <typename Sheet> QWidget *shownSheet(const StatusWindow &window)
{
    for (Sheet *sheet : window.findChildren<Sheet *>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

// A long server name, as a company's gateways are named.
inline const QString longServer =
    QStringLiteral("vpn-gateway-frankfurt-02.branch-offices.example-corporation.com");

// The tallest form of the certificate question: a changed certificate with every problem the check
// can name, in the language shown.
inline CertificateReview changedCertificate()
{
    namespace certs = test::certificates;
    CertificateReview review;
    review.server = ServerAddress{longServer, 65535};
    review.chain = {certs::load(certs::leafPem), certs::load(certs::caPem)};
    const auto check = [](const char *text) {
        return QCoreApplication::translate("ServerCertificateCheck", text);
    };
    review.problems = {
        check("It is self-signed: no authority this system trusts vouches for it."),
        check("It is issued by an authority this system does not trust."),
        check("It is not made out for %1.").arg(longServer),
        check("It is not the certificate you trusted for this server, though this system trusts it."),
    };
    review.previous = certs::load(certs::oldPem);
    return review;
}

// Every way an attempt can end, each with a long detail (a pppd line, a launcher's reason), found
// by their headlines, so that a new one is among them as soon as it has words.
inline std::vector<ConnectionOutcome> everyOutcome()
{
    std::vector<ConnectionOutcome> outcomes;
    for (int cause = 0; cause < 256; ++cause) {
        ConnectionOutcome outcome;
        outcome.cause = OutcomeCause(cause);
        outcome.port = 65535;
        outcome.detail = QStringLiteral("LCP terminated by peer (MPPE required but the peer refused "
                                        "encryption, see the server's log)");
        if (!AttemptTexts::headline(outcome).isEmpty())
            outcomes.push_back(outcome);
    }
    return outcomes;
}

// The longest exit text the controller writes.
inline QString longestExitText()
{
    return QCoreApplication::translate("VPNController", "Exited with code %1").arg(255);
}

// The outcome whose card takes the most room: the widest "Last result" line or the longest
// message, as `font` writes them.
inline ConnectionOutcome longestOutcome(bool resultLine, const QFont &font)
{
    const QFontMetrics metrics(font);
    ConnectionOutcome longest;
    int widest = -1;
    for (const ConnectionOutcome &outcome : everyOutcome()) {
        const QString text = resultLine
                                 ? AttemptTexts::result(outcome, longestExitText())
                                 : AttemptTexts::headline(outcome) + u' ' + AttemptTexts::hint(outcome);
        if (const int width = metrics.horizontalAdvance(text); width > widest) {
            widest = width;
            longest = outcome;
        }
    }
    return longest;
}

inline void showLog(WindowsUnderTest &t, bool shown)
{
    if (t.window->view()->showLog() != shown)
        t.window->view()->toggleLog();
}

// The status window after the failure whose "Last result" line or message is the longest.
inline QWidget *afterFailure(WindowsUnderTest &t, bool longestResult, bool log)
{
    t.model->vpn().setEnded(longestOutcome(longestResult, QApplication::font()), longestExitText());
    showLog(t, log);
    return t.window.get();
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
             showLog(t, true);
             return t.window.get();
         }},
        {"status with the log after the failure with the longest message",
         [](WindowsUnderTest &t) { return afterFailure(t, false, true); }},
        {"status after the failure with the longest message",
         [](WindowsUnderTest &t) { return afterFailure(t, false, false); }},
        {"status after the failure with the longest result",
         [](WindowsUnderTest &t) { return afterFailure(t, true, false); }},
        {"status with the log after the failure with the longest result",
         [](WindowsUnderTest &t) { return afterFailure(t, true, true); }},
        {"settings editor",
         [](WindowsUnderTest &t) {
             // With the line of the certificate trusted for the server.
             (void)t.model->trustedCertificates().pin(ServerAddress::parse(QStringLiteral("vpn.example.com")),
                                                      test::certificates::load(test::certificates::leafPem));
             t.model->setShowConfigEditor(true);
             return shownSheet<ConfigEditorView>(*t.window);
         }},
        {"settings editor saying why it cannot show the settings file",
         [](WindowsUnderTest &t) -> QWidget * {
             // A long home folder, as the file manager's stand-in names it.
             t.fake.fileManagerFailure =
                 QCoreApplication::translate("FreedesktopFileManager",
                                             "No file manager is installed to show %1.")
                     .arg(QStringLiteral(
                         "/home/alexandra.konstantinopoulou-schmidt/.config/zelvo/connection.json"));
             t.model->setShowConfigEditor(true);
             QWidget *editor = shownSheet<ConfigEditorView>(*t.window);
             if (auto *reveal = editor
                                    ? editor->findChild<QAbstractButton *>(QStringLiteral("showConfigFile"))
                                    : nullptr)
                 reveal->click();
             return editor;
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

// Shows the status window, then opens each case over it in turn, hands it to `check` once it is
// on screen, and closes what the case opened.
inline void forEachWindowCase(WindowsUnderTest &windows, const std::function<void(QWidget *)> &check)
{
    ASSERT_TRUE(windows.saved);
    windows.window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.window.get()));
    for (const WindowCase &row : windowCases()) {
        SCOPED_TRACE(row.name);
        QWidget *shown = row.open(windows);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        check(shown);
        if (shown != windows.window.get())
            shown->close();
        spin(50); // the window manager's answer to the close
    }
}

} // namespace test
