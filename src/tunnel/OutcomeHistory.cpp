#include "tunnel/OutcomeHistory.h"

#include "tunnel/AttemptTexts.h"
#include "tunnel/VPNController.h"

OutcomeHistory::OutcomeHistory(const VPNController &vpn, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
{
    // The outcome is set last when an attempt ends, after the exit text it is shown with.
    connect(&vpn, &VPNController::outcomeChanged, this, [this, &vpn, clock = std::move(clock)] {
        if (!vpn.outcome())
            return;
        const ConnectionOutcome &outcome = *vpn.outcome();
        m_entries.append(
            {clock(), outcome, AttemptTexts::result(outcome, vpn.lastExit().value_or(QString()))});
        while (m_entries.size() > keep)
            m_entries.removeFirst();
    });
}
