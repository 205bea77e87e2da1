#include "common/fd.h"

#include <cerrno>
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
