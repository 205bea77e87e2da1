// The terminal name from /proc/self/fd (see tty.h).
#include "platform/tty.h"

#include "common/fd.h"

#include <unistd.h>

const char *plat_ttyname(int fd)
{
    static char path[4096];
    if (fd < 0 || !isatty(fd))
        return nullptr;
    ssize_t len = readlink(link_of_fd(fd).path, path, sizeof path - 1);
    if (len <= 0)
        return nullptr;
    path[len] = '\0';
    return path;
}
