#pragma once

// Whether a biometric sensor can approve the owner here; the components check shows its item from it.
class Biometrics
{
public:
    virtual ~Biometrics() = default;
    virtual bool biometricsAvailable() const = 0;
};

// No fingerprint approval is offered yet: the components list shows that item as unavailable.
class NoBiometrics final : public Biometrics
{
public:
    bool biometricsAvailable() const override { return false; }
};
