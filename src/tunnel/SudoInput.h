#pragma once

#include "common/Result.h"

#include <QString>

class QProcess;

// Starts sudo (the process as set up by the caller) with the administrator password, when there is
// one, and its line feed on its standard input, in a session of its own: without a terminal sudo
// cannot ask on one (Zelvo may have been started from a terminal) and says it needs a password.
// The password must be one TunnelCommand::adminPasswordProblem accepts. The error says why the
// process did not start.
zelvo::Result<void, QString> startSudo(QProcess &process, const QString &adminPassword);
