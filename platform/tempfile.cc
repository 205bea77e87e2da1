// Unique names for mktemp (see tempfile.h).
#include "platform/tempfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr char name_chars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static constexpr int attempts = 1000;

// Offset of the run of trailing 'X', or -1 when it is shorter than six.
static long x_run_start(const char *templ)
{
    size_t n = strlen(templ);
    size_t start = n;
    while (start > 0 && templ[start - 1] == 'X')
        --start;
    if (n - start < 6)
        return -1;
    return static_cast<long>(start);
}

static int make_unique(char *templ, bool create)
{
    long start = x_run_start(templ);
    if (start < 0) {
        errno = EINVAL;
        return -1;
    }
    size_t len = strlen(templ + start);
    for (int i = 0; i < attempts; ++i) {
        memset(templ + start, 'X', len);
        plat_random_name(templ + start);
        if (create) {
            int fd = open(templ, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        } else {
            struct stat st;
            if (lstat(templ, &st) != 0)
                return errno == ENOENT ? 0 : -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void plat_random_name(char *p)
{
    for (; *p; ++p) {
        unsigned char r = 0;
        if (getrandom(&r, 1, 0) != 1)
            r = static_cast<unsigned char>(getpid() ^ reinterpret_cast<unsigned long>(p));
        *p = name_chars[r % (sizeof name_chars - 1)];
    }
}

int plat_mkstemp(char *templ)
{
    return make_unique(templ, true);
}

int plat_mktemp_name(char *templ)
{
    return make_unique(templ, false);
}
