#pragma once

#include "tunnel/VPNController.h"

#include <QByteArrayView>
#include <QProcess>

#include <optional>

// The output path without a process of its own: the bytes as if the tunnel had printed them.
class VPNControllerProbe
{
public:
    static void feed(VPNController &vpn, QByteArrayView bytes) { vpn.feed(bytes); }
    // The process sudo runs as; 0 without one.
    static qint64 pid(const VPNController &vpn) { return vpn.m_process ? vpn.m_process->processId() : 0; }
    // An attempt that has ended so, as the card reads it afterwards.
    static void ended(VPNController &vpn, const ConnectionOutcome &outcome, const QString &exitText)
    {
        vpn.setLastExit(exitText);
        vpn.setOutcome(outcome);
    }
};
