#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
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

void reserve_space(int fd, off_t from, off_t length)
{
    if (length < reserve_least)
        return;
    // Only a hint: the copy's own writes report whatever goes wrong.
    (void)fallocate(fd, FALLOC_FL_KEEP_SIZE, from, length);
}
