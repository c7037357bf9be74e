/*
 * Describes the status window's four sheets as entries for a SheetQueue. Each entry is a set of
 * lambdas over the model: whether the sheet is wanted, how to make it, optionally how to prepare
 * it, and what to do when it finishes. The wish for a sheet lives in the model, not here, so each
 * finishing step clears what its condition reads; otherwise the sheet would still be wanted after
 * closing.
 */
#include "ui/StatusSheets.h"

#include "app/AppModel.h"
#include "components/SetupChecker.h"
#include "tunnel/LeftoverTunnel.h"
#include "tunnel/VPNController.h"
#include "ui/AdminPasswordSheet.h"
#include "ui/CertificateTrustSheet.h"
#include "ui/ConfigEditorView.h"
#include "ui/SetupView.h"

#include <QPointer>

namespace {

SheetQueue::Sheet setupSheet(AppModel &model, QWidget *parent)
{
    // The lambdas hold references to the model and its parts, here and in the sheets below, so the
    // model must outlive the entries.
    SetupChecker &setup = model.setup();
    return {[&setup] { return setup.showSetup(); },
            [&model, parent] { return new SetupView(model, parent); },
            {},
            [&setup](int) { setup.setShowSetup(false); }};
}

SheetQueue::Sheet configEditorSheet(AppModel &model, QWidget *parent)
{
    // The result is ignored: saved or cancelled, the request counts as dealt with.
    return {[&model] { return model.showConfigEditor(); },
            [&model, parent] { return new ConfigEditorView(model, parent); },
            {},
            [&model](int) { model.setShowConfigEditor(false); }};
}

SheetQueue::Sheet certificateSheet(AppModel &model, QWidget *parent)
{
    VPNController &vpn = model.vpn();
    auto make = [&model, parent] {
        // The dialog keeps this callback for itself, so it holds a QPointer, which turns null if
        // the model is destroyed first.
        QPointer<AppModel> guarded(&model);
        return new CertificateTrustSheet(
            [guarded](CertificateTrustSheet::Trust what) -> zelvo::Result<void, QString> {
                // A QString returned here is the error side of the result, so a vanished model
                // yields a failure with an empty text, not a success.
                if (!guarded)
                    return QString();
                return guarded->trustReviewedCertificate(what == CertificateTrustSheet::Trust::authority);
            },
            parent);
    };
    auto prepare = [&vpn](QDialog &sheet) {
        // Needs a review to be present, as the optional is dereferenced unchecked; the entry's
        // condition ensures that when it holds. The cast relies on make above creating this very
        // type.
        static_cast<CertificateTrustSheet &>(sheet).setReview(*vpn.certificateReview());
    };
    return {[&vpn] { return vpn.certificateReview().has_value(); }, make, prepare,
            [&vpn](int) { vpn.setCertificateReview(std::nullopt); }};
}

// The same sheet asks for the password that stops a tunnel left by an earlier run.
SheetQueue::Sheet adminPasswordSheet(AppModel &model, QWidget *parent)
{
    VPNController &vpn = model.vpn();
    LeftoverTunnel &leftover = model.leftover();
    // A lambda rather than a stored bool, because the answer can change between preparing the
    // sheet and closing it.
    auto forLeftover = [&vpn, &leftover] { return leftover.isPresent() && !vpn.hasProcess(); };
    auto make = [&model, parent] {
        QPointer<AppModel> guarded(&model);
        return new AdminPasswordSheet(
            [guarded](const QString &password) {
                // The case is decided again when the password is entered, not when the sheet was
                // made: if the leftover tunnel has gone meanwhile, the password goes to a
                // connection attempt.
                if (guarded && guarded->leftover().isPresent() && !guarded->vpn().hasProcess())
                    guarded->leftover().stop(password);
                else if (guarded)
                    guarded->connect(password);
            },
            parent);
    };
    auto prepare = [&vpn, forLeftover](QDialog &dialog) {
        auto &sheet = static_cast<AdminPasswordSheet &>(dialog);
        // The leftover tunnel comes first, so a wrong password in an earlier outcome cannot turn
        // the request into one to connect again.
        if (forLeftover())
            sheet.setPurpose(AdminPasswordSheet::Purpose::stopLeftover);
        else if (vpn.outcome() && vpn.outcome()->cause == OutcomeCause::adminPasswordWrong)
            sheet.setPurpose(AdminPasswordSheet::Purpose::connectAgain);
        else
            sheet.setPurpose(AdminPasswordSheet::Purpose::connect);
    };
    auto finished = [&vpn, &leftover, forLeftover](int result) {
        // The user cancelled the sheet while it still asked (not closed from outside, and not for a
        // tunnel an earlier run left): the attempt that asked ends as cancelled.
        const bool cancelled = result == QDialog::Rejected && vpn.needsAdminPassword() && !forLeftover();
        vpn.setNeedsAdminPassword(false);
        leftover.setNeedsAdminPassword(false);
        if (cancelled)
            vpn.cancelAdminPassword();
    };
    // Two independent requests share this sheet, which is why the finishing step clears both.
    return {[&vpn, &leftover] {
                return vpn.needsAdminPassword() ||
                       leftover.status() == LeftoverTunnel::Status::needsAdminPassword;
            },
            make, prepare, finished};
}

} // namespace

std::vector<SheetQueue::Sheet> statusSheets(AppModel &model, QWidget *parent)
{
    // The order of this list is the order of precedence.
    return {setupSheet(model, parent), configEditorSheet(model, parent), certificateSheet(model, parent),
            adminPasswordSheet(model, parent)};
}
