/*
 * Closes descriptors whose close result doesn't matter, builds the /proc/self/fd path of a
 * descriptor, and opens a file to read only when fstat shows it regular, closing it and setting
 * EINVAL otherwise; open_regular_file is the AT_FDCWD case of open_regular_file_at.
 */
#include "common/fd.h"
#include "common/numtext.h"
#include "common/strings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void close_input(int fd)
{
    (void)close(fd); // nothing was written through it: nothing to lose
}

void close_keeping_errno(int fd)
{
    int number = errno;
    (void)close(fd); // the failure before it is the one to report
    errno = number;
}

fd_link link_of_fd(int fd)
{
    fd_link l;
    size_t n = strcpy_len(l.path, "/proc/self/fd/");
    l.path[n + utoa_dec(l.path + n, static_cast<uint64_t>(fd))] = '\0';
    return l;
}

int open_regular_file(const char *path, struct stat &st)
{
    return open_regular_file_at(AT_FDCWD, path, st);
}

int open_regular_file_at(int dir, const char *path, struct stat &st)
{
    int fd = openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close_input(fd);
        // A failed fstat ends here too, with EINVAL.
        errno = EINVAL;
        return -1;
    }
    return fd;
}
