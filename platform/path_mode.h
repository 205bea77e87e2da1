// A mode change through a path descriptor (O_PATH), in place of the
// system library's fchmodat with AT_SYMLINK_NOFOLLOW, which the device's
// library and glibc do in ways of their own (or refuse) on the kernels
// that lack fchmodat2.
#pragma once
#include <sys/types.h>

// Sets the mode of the file open on fd, which may be a path descriptor
// (fchmod refuses those); 0, or -1 with errno.  The caller has checked
// that fd is no symbolic link.
int chmod_path_fd(int fd, mode_t mode);
