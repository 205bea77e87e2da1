// Closing descriptors where a failing close has nothing to tell, and the
// name that reaches the file open on a descriptor again.
#pragma once

// Closes a descriptor that was only read from or looked at: nothing
// written through it can be lost, so the close's result says nothing.
void close_input(int fd);

// Closes a descriptor on the way out of a failure, leaving errno as the
// failure set it: that error is the one to report.
void close_keeping_errno(int fd);

// "/proc/self/fd/N" for fd: opening it reaches the very file open on fd,
// whatever has become of its name since.
struct fd_link {
    char path[32];
};
[[nodiscard]] fd_link link_of_fd(int fd);
