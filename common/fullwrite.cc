// Writing a whole piece of output (see fullwrite.h).
#include "common/fullwrite.h"

#include <cerrno>
#include <unistd.h>

bool write_full(int fd, const void *bytes, size_t count)
{
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        ssize_t n = write(fd, at, count);
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}
