#pragma once

#include "platform/Biometrics.h"

#include <QDBusConnection>

// A fingerprint reader is there when fprintd, on the given bus (the system bus in the application),
// lists at least one device. Without fprintd there is no reader it could use.
class FprintdBiometrics final : public Biometrics
{
public:
    explicit FprintdBiometrics(QDBusConnection bus);
    bool biometricsAvailable() const override;

    static constexpr const char service[] = "net.reactivated.Fprint";

private:
    QDBusConnection m_bus;
};
