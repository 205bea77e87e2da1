// Standard descriptors taken at start-up (see std_fds.h).
#include "platform/std_fds.h"

#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void take_standard_fds()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is fd itself, the ones below being taken.
        int got = open("/dev/null", O_RDONLY);
        if (got < 0)
            got = open("/", O_RDONLY | O_DIRECTORY); // a root without /dev: still no write lands
        if (got < 0)
            return;
        if (got != fd) {
            (void)dup2(got, fd); // can't fail for an open descriptor and a free number
            close_input(got);
        }
    }
}

// Run by the start-up code of every program before its main (the build has
// the linker take this object into every tool although nothing calls it), so
// that the tools' own mains need not remember to.  A constructor, not a
// pre-init entry: the static start-up code of every system library that the
// tools are built with runs the constructors.
[[gnu::constructor]] static void standard_fds_at_start()
{
    take_standard_fds();
}
