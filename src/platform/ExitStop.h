#pragma once

#include <QByteArray>

#include <chrono>

// Child processes that must be asked to stop, and files that must go, when the application ends
// through exit() without its objects being destroyed: Qt's display plugins end it so when the
// connection to the display breaks. The stop is the termination signal, then the interrupt, each
// given a moment; never SIGKILL, which sudo cannot pass on to what it runs.
namespace ExitStop {

// Registers a running child and a file to remove with it; the number is for remove().
int add(qint64 pid, const QByteArray &file);
void remove(int id);

// The child has ended (a zombie not yet reaped, or reaped already); it is not reaped here.
bool hasEnded(qint64 pid);

// What runs at exit, for each registered child; each signal waits at most `wait` for the ends.
void stopAll(std::chrono::milliseconds wait);

} // namespace ExitStop
