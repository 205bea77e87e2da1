// Closing descriptors where a failing close has nothing to tell, the
// name that reaches the file open on a descriptor again, and opening a
// fixed system file that must be a plain file.
#pragma once

struct stat;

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

// Opens path to read when it is a regular file, with its status through
// st; -1 otherwise.  Opened without waiting and without taking a terminal:
// a FIFO or a device put in a system file's place can't hold the tool, and
// reads as no file at all.
[[nodiscard]] int open_regular_file(const char *path, struct stat &st);
// The same, path named in the folder open as dir (or AT_FDCWD).
[[nodiscard]] int open_regular_file_at(int dir, const char *path, struct stat &st);
