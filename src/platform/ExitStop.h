#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Child processes that must be asked to stop, and files that must go, when the application ends
// without its objects being destroyed: through exit() (Qt's X11 plugin, when the display's
// connection breaks), and through _exit() or SIGKILL (the Wayland plugin; a kill), where a watcher
// process, told of nothing, does it. The stop is the termination signal, then the interrupt, each
// given a moment; never SIGKILL, which sudo cannot pass on to what it runs.
namespace ExitStop {

// The watcher, a program of its own (src/watcher): beside the running executable, as in a build
// tree, else where the package installs it.
QString watcherProgram();

// Registers a file to remove, and starts its watcher from the program `watcher` (none when it
// cannot be started): before the file is made, so that it is never there without one. The number
// is for setChild() and for remove(), which ends the watcher.
int addFile(const QByteArray &file, const QString &watcher = watcherProgram());
// The running child to stop with the file.
void setChild(int id, qint64 pid);
// Both at once, for a child that runs already.
int add(qint64 pid, const QByteArray &file, const QString &watcher = watcherProgram());
void remove(int id);

// The child has ended (a zombie not yet reaped, or reaped already); it is not reaped here.
bool hasEnded(qint64 pid);

// What runs at exit, for each registered child; each signal waits at most `wait` for the ends.
void stopAll(std::chrono::milliseconds wait);

} // namespace ExitStop
