// The mode change through a path descriptor (see path_mode.h).
#include "platform/path_mode.h"
#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452 // one number on every architecture
#endif

int chmod_path_fd(int fd, mode_t mode)
{
    // The descriptor's own entry under /proc reaches the very file it was
    // opened on, whatever has become of its name since.  The device always
    // has /proc; fchmodat2 is tried only where it is missing (a chroot),
    // as kernels before it and sandboxes that filter it would fail it.
    if (chmod(link_of_fd(fd).path, mode) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    if (syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == ENOSYS)
        errno = ENOENT; // the /proc entry's failure is the one to tell
    return -1;
}
