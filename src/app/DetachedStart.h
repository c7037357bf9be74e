#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Starts a program as a process of its own: in a new session, with no terminal, its standard
// input and output on /dev/null and the folder "/", so that neither the caller's end nor its
// terminal's ends it. It answers its caller with one line on descriptor answerFd.
namespace DetachedStart {

constexpr int answerFd = 3;

struct Answer
{
    std::optional<QByteArray> line; // without its line end
    QString error;                  // when there is no line: why
};

// Waits at most `limit` for the line; a program that ends without one leaves an error.
Answer run(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit);

// The started program's side: writes the line and closes the descriptor, once. A caller that
// has gone is no matter.
void answer(int fd, const QByteArray &line);

// Keeps the descriptor from the programs this one starts in turn; false when it is not open.
bool keepToItself(int fd);

} // namespace DetachedStart
