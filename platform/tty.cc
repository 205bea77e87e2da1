// The terminal name from /proc/self/fd (see tty.h).
#include "platform/tty.h"

#include "common/numtext.h"
#include "common/strings.h"

#include <cstring>
#include <unistd.h>

const char *plat_ttyname(int fd)
{
    static char path[4096];
    if (fd < 0 || !isatty(fd))
        return nullptr;
    char link[32];
    int n = strcpy_len(link, "/proc/self/fd/");
    n += static_cast<int>(utoa_dec(link + n, static_cast<uint64_t>(fd)));
    link[n] = '\0';
    ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0)
        return nullptr;
    path[len] = '\0';
    return path;
}
