#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

// Failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace test {

// A fake sudo that records its argument words next to itself, and with -S shows its prompt and
// reads one line of standard input as the real one does (recorded too), drops its own options and
// runs the rest, like the real one for a user who may run anything.
inline const char *fakeSudo = R"sh(d="$(dirname "$0")"
: > "$d/args"
for a in "$@"; do printf '%s\n' "$a" >> "$d/args"; done
: > "$d/stdin"
if [ "$1" = "-S" ]; then
  printf '%s' "$3" >&2
  IFS= read -r line && printf '%s\n' "$line" > "$d/stdin"
  shift 3
elif [ "$1" = "-n" ]; then shift; fi
if [ "$1" = "--" ]; then shift; fi
exec "$@")sh";

// A fake sudo that asks for and checks its password on standard input as the real one does
// (measured with sudo 1.9.13: the prompt with no line break, "Sorry, try again." and the prompt
// again, three tries). Records its words; -n: runs the command when the file "nopasswd" is there, else says a
// password is required. -S: shows the prompt and reads lines until one is "right" (three tries), unless the
// file "cached" is there (a recent sudo in this session: no question at all). The file "refuse"
// holds a refusal sudo says instead of running anything; with "own-prompt" it shows its own prompt,
// as where the administrator set passprompt_override. Each line sudo read goes to "sudo-read".
inline const char *checkingSudo = R"sh(d="$(dirname "$0")"
: > "$d/args"
for a in "$@"; do printf '%s\n' "$a" >> "$d/args"; done
: > "$d/sudo-read"
if [ "$1" = "-n" ]; then
  shift
  if [ ! -e "$d/nopasswd" ]; then echo "sudo: a password is required" >&2; exit 1; fi
elif [ "$1" = "-S" ]; then
  prompt=$3
  [ -e "$d/own-prompt" ] && prompt="[sudo] password for alice: "
  shift 3
  if [ ! -e "$d/cached" ]; then
    tries=0
    while :; do
      printf '%s' "$prompt" >&2
      IFS= read -r line || { echo; echo "sudo: no password was provided" >&2; exit 1; }
      printf '%s\n' "$line" >> "$d/sudo-read"
      [ "$line" = right ] && break
      tries=$((tries + 1))
      if [ $tries -ge 3 ]; then echo "sudo: 3 incorrect password attempts" >&2; exit 1; fi
      echo "Sorry, try again." >&2
    done
  fi
fi
if [ -e "$d/refuse" ]; then cat "$d/refuse" >&2; exit 1; fi
[ "$1" = "--" ] && shift
exec "$@")sh";

// Writes an executable shell script (a fake outside program) and returns its path.
inline QString writeScript(const QString &path, const QString &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write("#!/bin/sh\n" + body.toUtf8() + '\n');
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until the condition holds; false when it never did within the limit.
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Keeps the event loop running for a while, to show that something does not happen.
inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace test
