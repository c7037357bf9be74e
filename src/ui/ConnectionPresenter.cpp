/*
 * Turns the controller's state and process flag into what the views show, and runs the matching
 * action. Title and tone follow the state, while the action's direction and editing follow the
 * flag. run() tests that flag afresh.
 */
#include "ui/ConnectionPresenter.h"

#include "app/AppModel.h"

using State = VPNController::State;

ConnectionPresentation ConnectionPresenter::present(State state, bool hasProcess)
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
    shown.stops = hasProcess;
    shown.actionTitle = hasProcess ? tr("Disconnect") : tr("Connect");
    shown.actionSymbol = hasProcess ? zelvo::Symbol::stopCircle : zelvo::Symbol::power;
    // Connecting with a process gives an enabled Disconnect; once disconnecting, it keeps that
    // title but is disabled.
    shown.actionEnabled = state != State::disconnecting;
    shown.editEnabled = !hasProcess;
    return shown;
}

ConnectionPresentation ConnectionPresenter::present(const VPNController &vpn)
{
    return present(vpn.state(), vpn.hasProcess());
}

void ConnectionPresenter::run(AppModel &model)
{
    if (model.vpn().hasProcess())
        model.vpn().disconnect();
    else
        model.connect(QString());
}
