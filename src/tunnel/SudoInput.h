#pragma once

#include "common/Result.h"

#include <QByteArrayView>
#include <QString>

class QProcess;

// Starts sudo (the process as set up by the caller) with the administrator password, when there is
// one, and its line feed on its standard input, in a session of its own: without a terminal sudo
// cannot ask on one (Zelvo may have been started from a terminal) and says it needs a password.
// The password must be one TunnelCommand::adminPasswordProblem accepts. The error says why the
// process did not start. For commands that read nothing themselves.
zelvo::Result<void, QString> startSudo(QProcess &process, const QString &adminPassword);

// sudo's standard input for a command that reads its own input after sudo: a pipe whose write end
// stays here, so that each answer goes in only when its reader has asked for it and sudo never
// reads what was meant for the command, nor the command what was meant for sudo.
class SudoInput
{
public:
    SudoInput() = default;
    ~SudoInput() { close(); }
    SudoInput(const SudoInput &) = delete;
    SudoInput &operator=(const SudoInput &) = delete;

    // Starts the process as startSudo does, with the pipe's read end as its standard input.
    zelvo::Result<void, QString> start(QProcess &process);
    // Puts the bytes into the pipe whole, or nothing; false when they did not go (the reader is
    // gone). They must be fewer than PIPE_BUF, so no reader ever sees a part.
    bool write(QByteArrayView bytes);
    bool isOpen() const { return m_fd >= 0; }
    // The reader gets the end of its input.
    void close();

private:
    int m_fd = -1;
};
