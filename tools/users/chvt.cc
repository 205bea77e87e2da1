// chvt: switches the foreground virtual console.
#include "common/fd.h"
#include "common/numtext.h"

#include <fcntl.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    int n = atoi_sat(argv[1]);
    // When /dev/tty0 can't be opened, /dev/console is tried before giving up with status 1.
    int fd = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fd = open("/dev/console", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    // VT_WAITACTIVE blocks until console n is actually in front, so the tool exits only after the
    // switch.
    if (ioctl(fd, VT_ACTIVATE, n) != 0 || ioctl(fd, VT_WAITACTIVE, n) != 0)
        return 1;
    close_input(fd);
    return 0;
}
