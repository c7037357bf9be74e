#pragma once

#include "common/Result.h"

#include <QString>

#include <functional>

// Verifies that the person at the machine is the account's owner before secrets are shown.
class OwnerAuth
{
public:
    // Runs on the main thread, exactly once per evaluation, never from within evaluate() itself:
    // success, or failure with a short reason (wrong password, cancelled, locked account, ...).
    using Reply = std::function<void(const zelvo::Result<void, QString> &verified)>;

    virtual ~OwnerAuth() = default;

    // Whether the owner can be verified here at all; when not, the system's reason, empty when it
    // gives none.
    virtual zelvo::Result<void, QString> canEvaluate() = 0;
    // Asks the owner to authenticate; `reason` tells them what for ("open the VPN connection config").
    virtual void evaluate(const QString &reason, Reply reply) = 0;
};
