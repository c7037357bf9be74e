#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Reading a file that the user or another account may have replaced by anything: opened without
// blocking (a FIFO in its place would hang the caller in open()), never becoming the controlling
// terminal, and read only when it is a regular file of at most the given size.
namespace boundedFile {

enum class Problem
{
    missing,      // nothing of that name (ENOENT)
    danglingLink, // a symbolic link to nothing
    link,         // a symbolic link, where links are refused
    folder,
    pipe,
    notRegular, // a device, a socket
    tooLarge,
    unreadable // open or read failed: error says why
};

struct Failure
{
    Problem problem;
    int error = 0;    // errno, for unreadable
    qint64 limit = 0; // for tooLarge
    // A short phrase in the user's language, to follow "cannot be read: ": "it is a folder".
    QString description() const;
};

struct Contents
{
    QByteArray bytes;
    struct stat info = {}; // of the opened file, for the caller's own checks (its owner, its mode)
};

enum class Links
{
    follow,
    refuse
};

// At most `limit` bytes; a file that grows past it while being read is too large as well.
zelvo::Result<Contents, Failure> read(const QString &path, qint64 limit, Links links = Links::follow);
// The bytes, or nothing at all when the file cannot be read whole.
QByteArray readOrEmpty(const QString &path, qint64 limit);

} // namespace boundedFile
