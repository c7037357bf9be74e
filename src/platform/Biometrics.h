#pragma once

#include <functional>

// Whether a biometric sensor can approve the owner here; the components check shows its item from it.
class Biometrics
{
public:
    virtual ~Biometrics() = default;
    // Looks for a sensor without waiting for it: onAnswer runs once on this thread with the answer,
    // possibly before probe returns, and never after this object is gone. A probe asked for while
    // one is under way waits for that one's answer.
    virtual void probe(std::function<void(bool available)> onAnswer) = 0;
};

// No fingerprint approval is offered yet: the components list shows that item as unavailable.
class NoBiometrics final : public Biometrics
{
public:
    void probe(std::function<void(bool)> onAnswer) override { onAnswer(false); }
};
