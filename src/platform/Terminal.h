#pragma once

#include "common/Result.h"
#include "platform/SystemPaths.h"

#include <QString>
#include <QStringList>

#include <optional>

// Opens a visible terminal window that runs a script, so the user can answer what it asks.
class Terminal
{
public:
    virtual ~Terminal() = default;
    // The reason when no terminal could be started.
    virtual zelvo::Result<void, QString> run(const QString &script) = 0;
};

// Starts the first installed of x-terminal-emulator, gnome-terminal, konsole and xterm with its
// option for a command to run (-e, or -- for gnome-terminal).
class ExecTerminal final : public Terminal
{
public:
    explicit ExecTerminal(SystemPaths paths);

    zelvo::Result<void, QString> run(const QString &script) override;

    // The terminal program and its arguments that run the script; absent when none is installed.
    std::optional<QStringList> command(const QString &script) const;

private:
    SystemPaths m_paths;
};
