#pragma once

#include <QByteArray>

#include <optional>

// Files only this user may read, replaced whole: readers see the old content or the new, never a
// part. Paths are in the file system's encoding.
namespace privateFile {

// Creates the folder and its missing parents with mode 0700. Returns 0 or the errno.
int makeFolder(const QByteArray &dir);

enum class Step
{
    create,
    write,
    replace,
    permissions
};

struct Failure
{
    Step step;
    int error; // errno
};

// Writes bytes to a new file "<tempPrefix>XXXXXX" beside path (mode 0600 from the first instant),
// syncs it and renames it over path. Temporaries a killed write left behind are removed first.
std::optional<Failure> replace(const QByteArray &dir, const QByteArray &path, const char *tempPrefix,
                               const QByteArray &bytes);

struct Kept
{
    QByteArray path; // empty: nothing was there to keep
    int error = 0;   // errno; 0: kept, or nothing there
};

// Keeps whatever is at path (a file of any content or mode, a link, a pipe, a folder) under the
// name path + suffix, or path + suffix + "-2" and on when that is taken: never over anything. A
// file or link gets the second name and stays where it is, for a replace to take its place
// whole; a folder, which nothing can replace, is moved.
Kept keepAside(const QByteArray &path, const QByteArray &suffix);

} // namespace privateFile
