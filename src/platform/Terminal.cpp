#include "platform/Terminal.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

struct Candidate
{
    const char *name;
    const char *runOption; // the word before the command to run
};

// Debian's x-terminal-emulator points at the user's chosen terminal, so it comes first.
constexpr Candidate candidates[] = {
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xterm", "-e"},
};

// Fixed system folders only: a terminal is never looked up along PATH.
constexpr const char *folders[] = {"/usr/local/bin", "/usr/bin", "/bin"};

} // namespace

ExecTerminal::ExecTerminal(SystemPaths paths) : m_paths(std::move(paths)) {}

std::optional<QStringList> ExecTerminal::command(const QString &script) const
{
    for (const Candidate &candidate : candidates) {
        for (const char *folder : folders) {
            const QString path = QLatin1String(folder) + u'/' + QLatin1String(candidate.name);
            if (m_paths.isExecutableFile(path))
                return QStringList{m_paths.at(path), QLatin1String(candidate.runOption), script};
        }
    }
    return std::nullopt;
}

zelvo::Result<void, QString> ExecTerminal::run(const QString &script)
{
    const std::optional<QStringList> words = command(script);
    if (!words) {
        return QCoreApplication::translate(
            "Terminal",
            "No terminal program was found (x-terminal-emulator, gnome-terminal, konsole or xterm).");
    }
    QProcess process;
    process.setProgram(words->first());
    process.setArguments(words->sliced(1));
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return process.errorString();
    return {};
}
