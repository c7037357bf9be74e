#pragma once

#include <cstddef>
#include <sys/types.h>

// write(2) to a pipe whose reader may have gone, without the SIGPIPE that would end the
// application: it is held back for this thread while writing, and one raised by this write is
// taken so it never arrives. errno is write's.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size);
