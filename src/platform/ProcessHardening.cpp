#include "platform/ProcessHardening.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

zelvo::Result<void, QString> ProcessHardening::apply()
{
    // Both even when one fails: each keeps a dump from being written on its own.
    const struct rlimit none = {0, 0};
    const int limitError = ::setrlimit(RLIMIT_CORE, &none) == 0 ? 0 : errno;
    const int dumpableError = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : errno;
    if (const int error = dumpableError ? dumpableError : limitError)
        return QString::fromLocal8Bit(std::strerror(error));
    return {};
}
