#include "settings/PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privateFile {
namespace {

// A write killed between making its temporary file and renaming it leaves the file behind; the next
// write removes it. A temporary file that is still locked belongs to a save in progress.
void removeStaleTemporaries(const QByteArray &dir, const char *tempPrefix)
{
    DIR *folder = ::opendir(dir.constData());
    if (!folder)
        return;
    const int dirFd = ::dirfd(folder);
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, tempPrefix, std::strlen(tempPrefix)) != 0)
            continue;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened
        {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, name, 0);
        ::close(fd);
    }
    ::closedir(folder);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

int makeFolder(const QByteArray &dir)
{
    for (qsizetype i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        const QByteArray part = dir.left(i);
        if (::mkdir(part.constData(), 0700) == 0) {
            if (::chmod(part.constData(), 0700) != 0)
                return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    struct stat info
    {
    };
    if (::stat(dir.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::optional<Failure> replace(const QByteArray &dir, const QByteArray &path, const char *tempPrefix,
                               const QByteArray &bytes)
{
    removeStaleTemporaries(dir, tempPrefix);
    // mkostemp creates the file with mode 0600: it is never readable by others, not even while it
    // is being written.
    QByteArray temp = dir + '/' + tempPrefix + "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure{Step::create, errno};
    // Held until the file has its final name, so no other write takes it for a leftover.
    ::flock(fd, LOCK_EX);

    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        ::close(fd);
        return Failure{Step::write, error};
    }
    if (::rename(temp.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        ::close(fd);
        return Failure{Step::replace, error};
    }
    // Already 0600 unless the umask took bits away; set on the file now in place, as after every write.
    const int modeError = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    ::close(fd);
    if (const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd); // the rename survives a power loss
        ::close(dirFd);
    }
    if (modeError)
        return Failure{Step::permissions, modeError};
    return std::nullopt;
}

Kept keepAside(const QByteArray &path, const QByteArray &suffix)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return Kept{{}, errno == ENOENT ? 0 : errno};
    for (int n = 1; n <= 100; ++n) {
        const QByteArray aside = path + suffix + (n > 1 ? '-' + QByteArray::number(n) : QByteArray());
        // Both fail with EEXIST rather than replace what has the name already.
        int result = S_ISDIR(info.st_mode) ? -1 : ::link(path.constData(), aside.constData());
        if (result != 0 && (S_ISDIR(info.st_mode) || errno != EEXIST))
            // A folder, or a file system (or an owner) that gives no second name.
            result = ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE);
        if (result == 0) {
            const QByteArray dir = path.left(path.lastIndexOf('/') + 1);
            if (const int dirFd =
                    ::open(dir.isEmpty() ? "." : dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                dirFd >= 0) {
                ::fsync(dirFd);
                ::close(dirFd);
            }
            return Kept{aside, 0};
        }
        if (errno != EEXIST)
            return Kept{{}, errno};
    }
    return Kept{{}, EEXIST};
}

} // namespace privateFile
