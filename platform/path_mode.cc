// The mode change through a path descriptor (see path_mode.h).
#include "platform/path_mode.h"
#include "common/numtext.h"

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
    char link[40] = "/proc/self/fd/";
    link[14 + utoa_dec(link + 14, static_cast<uint64_t>(fd))] = '\0';
    if (chmod(link, mode) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    if (syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == ENOSYS)
        errno = ENOENT; // the /proc entry's failure is the one to tell
    return -1;
}
