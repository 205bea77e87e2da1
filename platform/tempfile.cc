// Unique names for mktemp (see tempfile.h).
#include "platform/tempfile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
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

// A word for names when the system's random source fails (a kernel older
// than the call, a sandbox that refuses it): a clock reading, the process,
// where its memory lies and a count of the words made, mixed (splitmix64),
// so that every try gives another name and nobody can lay them all down
// in advance.
static uint64_t fallback_word()
{
    static uint64_t state = 0;
    static uint64_t count = 0;
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now); // without a clock the count still moves on
    state ^= static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    state ^= static_cast<uint64_t>(getpid()) << 40 ^ reinterpret_cast<uintptr_t>(&now);
    state += ++count * 0x9e3779b97f4a7c15u;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

void plat_random_name(char *p)
{
    unsigned char bytes[64];
    for (size_t left = strlen(p); left > 0;) {
        size_t n = left < sizeof bytes ? left : sizeof bytes;
        if (getrandom(bytes, n, 0) != static_cast<ssize_t>(n)) {
            for (size_t i = 0; i < n; i += sizeof(uint64_t)) {
                uint64_t word = fallback_word();
                memcpy(bytes + i, &word, n - i < sizeof word ? n - i : sizeof word);
            }
        }
        for (size_t i = 0; i < n; ++i)
            *p++ = name_chars[bytes[i] % (sizeof name_chars - 1)];
        left -= n;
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
