#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the command line asks for. --help, --version and a wrong command line are answered on the
// terminal, which needs no window system; anything else starts the application. The Qt options the
// GUI application takes itself (-platform, -style, ...) are let through to it.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum class Request
    {
        run,
        help,
        version,
        wrong
    };

    // `arguments` starts with the program's name, as argv does.
    explicit CommandLine(const QStringList &arguments);

    Request request() const { return m_request; }
    // The text to print for help, version or a wrong command line, ending in a newline; empty to run.
    QString answer() const;
    // The exit status after the answer: 0 for help and version, 2 for a wrong command line.
    int exitCode() const { return m_request == Request::wrong ? 2 : 0; }

private:
    QCommandLineParser m_parser;
    QString m_program;
    Request m_request = Request::run;
};
