#include "tunnel/OutcomeHistory.h"

#include "tunnel/VPNController.h"

OutcomeHistory::OutcomeHistory(const VPNController &vpn, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
{
    // The outcome is set last when an attempt ends, after the exit text it is shown with.
    connect(&vpn, &VPNController::attemptEnded, this, [this, &vpn, clock = std::move(clock)] {
        if (!vpn.outcome())
            return;
        const ConnectionOutcome &outcome = *vpn.outcome();
        // One attempt, one entry: a second word on the same attempt replaces its first.
        if (vpn.outcomeRevised() && !m_entries.isEmpty())
            m_entries.removeLast();
        m_entries.append({clock(), outcome, vpn.endResult()});
        while (m_entries.size() > keep)
            m_entries.removeFirst();
    });
}
