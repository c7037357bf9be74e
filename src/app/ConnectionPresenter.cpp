/*
 * Works out what the views show of the connection and what its single action does, from the
 * controller's state, the last outcome, a pending reconnect and a tunnel left by an earlier run.
 * The overload for the model chooses between these sources and falls back on the controller's own
 * presentation, which reconnecting() also uses as its base. run() tests for a leftover tunnel and
 * a process just as the presentation does, so the two have to change together for the button to do
 * what its title says. tells() decides for both the views and the notifications whether an outcome
 * is worth mentioning.
 */
#include "app/ConnectionPresenter.h"

#include "app/AppModel.h"
#include "app/Reconnector.h"
#include "tunnel/AttemptTexts.h"
#include "tunnel/LeftoverTunnel.h"

using State = VPNController::State;
using Cause = OutcomeCause;

// The state sets the title and tone, while the presence of a process sets the action. They can
// differ: while disconnecting with the process still there, the action reads Disconnect but is
// disabled.
ConnectionPresentation ConnectionPresenter::present(State state, bool hasProcess,
                                                    const std::optional<ConnectionOutcome> &outcome)
{
    ConnectionPresentation shown;
    shown.stateTitle = VPNController::title(state);
    switch (state) {
    case State::connected:
        shown.stateTone = zelvo::Tone::positive;
        break;
    case State::connecting:
    case State::disconnecting:
        shown.stateTone = zelvo::Tone::caution;
        break;
    case State::disconnected:
        shown.stateTone = zelvo::Tone::neutral;
        break;
    }
    shown.tooltip = shown.stateTitle;
    // An outcome belongs to an attempt that has ended; the next one clears it.
    if (outcome && tells(*outcome) && state == State::disconnected) {
        shown.outcomeHeadline = AttemptTexts::headline(*outcome);
        shown.outcomeHint = AttemptTexts::hint(*outcome);
        shown.outcomeFailed = outcome->failed();
        shown.tooltip = tr("%1 — %2").arg(shown.stateTitle, shown.outcomeHeadline);
    }
    shown.stops = hasProcess;
    shown.actionTitle = hasProcess ? tr("Disconnect") : tr("Connect");
    shown.actionSymbol = hasProcess ? zelvo::Symbol::stopCircle : zelvo::Symbol::power;
    shown.actionEnabled = state != State::disconnecting;
    shown.editEnabled = !hasProcess;
    return shown;
}

ConnectionPresentation ConnectionPresenter::present(const VPNController &vpn)
{
    return present(vpn.state(), vpn.hasProcess(), vpn.outcome());
}

ConnectionPresentation ConnectionPresenter::present(const AppModel &model)
{
    const LeftoverTunnel &leftover = model.leftover();
    // A leftover tunnel takes precedence over a pending reconnect, since it is still running and
    // has to be dealt with first.
    if (!leftover.isPresent() && model.reconnectPending())
        return reconnecting(model);
    // Once this run has a process of its own, that is what the user sees, even with a leftover
    // tunnel present.
    if (!leftover.isPresent() || model.vpn().hasProcess())
        return present(model.vpn());
    using Status = LeftoverTunnel::Status;
    ConnectionPresentation shown;
    shown.stateTitle = tr("Still running");
    shown.stateTone = zelvo::Tone::caution;
    shown.outcomeHeadline = tr("A tunnel started earlier is still running");
    shown.tooltip = tr("%1 — %2").arg(shown.stateTitle, shown.outcomeHeadline);
    switch (leftover.status()) {
    case Status::running:
    case Status::none:
        shown.outcomeHint = tr("Disconnect asks sudo to interrupt it.");
        break;
    case Status::stopping:
        shown.outcomeHint = tr("sudo has interrupted it; waiting for it to end…");
        break;
    case Status::needsAdminPassword:
        shown.outcomeHint =
            leftover.failure().isEmpty() ? tr("sudo needs your password to stop it.") : leftover.failure();
        break;
    case Status::notAllowed:
        shown.outcomeFailed = true;
        shown.outcomeHint = tr("sudo did not stop it (%1). Run this in a terminal:\n%2")
                                .arg(leftover.failure().isEmpty() ? tr("unknown error") : leftover.failure(),
                                     leftover.command());
        break;
    }
    // Set by hand because the controller has no process here, so its presentation would offer
    // Connect. The action and the settings stay enabled by default.
    shown.stops = true;
    shown.actionTitle = tr("Disconnect");
    shown.actionSymbol = zelvo::Symbol::stopCircle;
    return shown;
}

ConnectionPresentation ConnectionPresenter::reconnecting(const AppModel &model)
{
    const VPNController &vpn = model.vpn();
    // Starts from the controller's presentation to keep its action, then replaces the texts. If
    // the ending is absent or not worth telling, the controller's own outcome stays in place.
    ConnectionPresentation shown = present(vpn);
    shown.stateTitle = tr("Reconnecting…");
    shown.stateTone = zelvo::Tone::caution;
    if (const std::optional<Reconnector::Ending> &ending = model.reconnector().ending();
        ending && tells(ending->outcome)) {
        // What ended the tunnel stays the headline; a failed try is said under it.
        shown.outcomeHeadline = AttemptTexts::headline(ending->outcome);
        // The base may carry the hint and failure mark of the latest failed try, which would be
        // wrong under a headline about the tunnel that did come up. Example: a tunnel drops and
        // the next try fails; the drop is the headline and the failure goes to latestTry.
        shown.outcomeHint.clear();
        shown.outcomeFailed = false;
        if (vpn.outcome() && vpn.outcome()->failed())
            shown.latestTry = AttemptTexts::headline(*vpn.outcome());
    }
    // Built again because the one from the base still holds the title replaced above.
    shown.tooltip = shown.outcomeHeadline.isEmpty()
                        ? shown.stateTitle
                        : tr("%1 — %2").arg(shown.stateTitle, shown.outcomeHeadline);
    return shown;
}

bool ConnectionPresenter::tells(const ConnectionOutcome &outcome)
{
    // Comes first because such an outcome may also count as failed, and the next line would then
    // report it.
    if (outcome.cause == Cause::adminPassword)
        return false;
    return outcome.failed() || (outcome.wasConnected() && outcome.cause != Cause::endedByUser);
}

QString ConnectionPresenter::stageLine(State state, ConnectionStage stage, std::chrono::seconds waited)
{
    if (state != State::connecting)
        return {};
    QString doing = AttemptTexts::stage(stage);
    // A stage without a text stays empty however long it lasts; otherwise the waiting time would
    // follow a bare dash.
    if (doing.isEmpty() || waited < AttemptTracker::stallAfter)
        return doing;
    return tr("%1 — %2").arg(doing, AttemptTexts::stalled(waited));
}

QString ConnectionPresenter::stageLine(const VPNController &vpn)
{
    return stageLine(vpn.state(), vpn.stage(), vpn.stageWaited());
}

std::optional<ConnectionNotice> ConnectionPresenter::notice(State previous, State state,
                                                            const std::optional<ConnectionOutcome> &decided,
                                                            const QString &server, bool windowShown,
                                                            const std::optional<ConnectionRetry> &retry)
{
    // What the window shows needs no second telling, and what the user did there none at all.
    if (windowShown)
        return std::nullopt;
    // A decided outcome settles the matter: one not worth telling ends here without a notice and
    // does not go on to the state test below.
    if (decided) {
        if (!tells(*decided))
            return std::nullopt;
        // The daemon cuts a long title: the state in it, the cause in the message.
        const QString title = decided->failed() ? tr("Zelvo: could not connect") : tr("Zelvo: disconnected");
        QString then = AttemptTexts::hint(*decided);
        // A coming retry replaces the hint, as there is nothing for the user to do. With a time
        // the text names it; without one it waits for the network.
        if (retry && retry->at)
            then = tr("Zelvo will try again at %1.").arg(retry->at->time().toString(u"HH:mm:ss"));
        else if (retry)
            then = tr("Zelvo will try again when the network is back.");
        const QString headline = AttemptTexts::headline(*decided);
        return ConnectionNotice{title, then.isEmpty() ? headline : headline + u'\n' + then, true};
    }
    // Requires a real change, so being told of the connected state again raises no second notice.
    if (state == State::connected && previous != State::connected)
        return ConnectionNotice{tr("Zelvo: connected"), tr("Connected to %1.").arg(server), false};
    return std::nullopt;
}

// The leftover tunnel is stopped only when this run has no process, the same precedence as in
// present(). While a reconnect is pending with neither of them there, the action connects right
// away.
void ConnectionPresenter::run(AppModel &model)
{
    if (model.leftover().isPresent() && !model.vpn().hasProcess())
        model.leftover().stop(QString());
    else if (model.vpn().hasProcess())
        model.vpn().disconnect();
    else
        model.connect(QString());
}
