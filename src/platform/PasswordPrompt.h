#pragma once

#include <QString>

#include <functional>
#include <optional>

// Asks the user for their account password. The dialog lives in the widget library; the owner
// check in the core library sees only this.
class PasswordPrompt
{
public:
    // What the check made of a typed password: `done` closes the prompt, `tryAgain` keeps it open
    // for another try with a short note.
    enum class Verdict
    {
        done,
        tryAgain
    };
    // Hands a typed password's verdict back to the prompt; harmless once the prompt is gone.
    using Decide = std::function<void(Verdict)>;
    // A typed password with where its verdict goes, once for each try; or nothing (and no Decide)
    // when the user cancelled, after which the prompt is closed. Called on the main thread.
    using Answer = std::function<void(std::optional<QString> password, Decide decide)>;

    virtual ~PasswordPrompt() = default;

    // `reason` says what the password is for and titles the prompt; `account` is whose password it is.
    virtual void ask(const QString &reason, const QString &account, Answer answer) = 0;
};
