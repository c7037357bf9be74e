#pragma once

#include <QString>

#include <functional>
#include <optional>

// Asks the user for their account password. The dialog lives in the widget library; the owner
// check in the core library sees only this.
class PasswordPrompt
{
public:
    // The typed password, or nothing when the user cancelled. Called once, on the main thread.
    using Answer = std::function<void(std::optional<QString> password)>;

    virtual ~PasswordPrompt() = default;

    // `reason` says what the password is for and titles the prompt; `account` is whose password it is.
    virtual void ask(const QString &reason, const QString &account, Answer answer) = 0;
};
