#pragma once

#include "platform/Biometrics.h"

#include <QDBusConnection>
#include <QObject>

#include <vector>

class QDBusPendingCallWatcher;

// A fingerprint reader is there when fprintd, on the given bus (the system bus in the application),
// lists at least one device. Without fprintd there is no reader it could use.
class FprintdBiometrics final : public Biometrics
{
public:
    // fprintd is started by the bus on the first call, which may take a while on a busy start.
    static constexpr int defaultTimeout = 25000;

    explicit FprintdBiometrics(QDBusConnection bus, int timeout = defaultTimeout);
    void probe(std::function<void(bool)> onAnswer) override;

    static constexpr const char service[] = "net.reactivated.Fprint";

private:
    void answer(bool available);

    QDBusConnection m_bus;
    int m_timeout;
    std::vector<std::function<void(bool)>> m_waiting;
    // Holds the call under way, and a finished one until it is deleted; a call still under way goes
    // with this object, unanswered.
    QObject m_calls;
    QDBusPendingCallWatcher *m_pending = nullptr;
};
