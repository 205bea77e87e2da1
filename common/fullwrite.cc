// Writing a whole piece of output (see fullwrite.h).
#include "common/fullwrite.h"

#include "common/errout.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

bool write_full(int fd, const void *bytes, size_t count)
{
    const char *at = static_cast<const char *>(bytes);
    // write may take only part of count, so the loop goes on from where it stopped.
    while (count > 0) {
        ssize_t n = write(fd, at, count);
        if (n <= 0) {
            // A write that takes nothing sets no errno, so the caller finds EIO there.
            if (n == 0)
                errno = EIO;
            return false;
        }
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void write_or_die(std::string_view prefix, int fd, const void *bytes, size_t count)
{
    if (write_full(fd, bytes, count))
        return;
    warn_errno(prefix, "write error");
    exit(1);
}
