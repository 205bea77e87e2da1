// Closing descriptors where a failing close has nothing to tell, room
// set aside for a large copy, and the kernel's copy out of a file.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Closes a descriptor that was only read from or looked at: nothing
// written through it can be lost, so the close's result says nothing.
void close_input(int fd);

// Closes a descriptor on the way out of a failure, leaving errno as the
// failure set it: that error is the one to report.
void close_keeping_errno(int fd);

// Asks the file system of fd for room for length bytes from offset from,
// without changing the file's size, before a copy of that many bytes: a
// file system that reserves its blocks page by page as they are written
// (ext4, f2fs) then takes them in one step.  Copies under reserve_least
// bytes are not worth the call; a descriptor or file system that can't (a
// pipe, a device, no such call) is written as it would be without.
constexpr off_t reserve_least = off_t{1} << 20;
void reserve_space(int fd, off_t from, off_t length);

// The most that one call of the kernel's copy (sendfile, splice,
// copy_file_range) is asked to move: below what one call can move at all
// (about 2 GiB), so that a copy goes on call after call.
constexpr size_t kernel_copy_most = size_t{1} << 30;

// sendfile(2) from the regular file in into out, a file or device other than
// a pipe, through a pipe of the process's own of up to 1 MiB.  The kernel's
// own sendfile and copy_file_range go through a pipe of 16 pages, 64 KiB a
// step, and at an offset that is not a page's (a tar member's data, 512
// bytes past its header) each step costs enough that sixteen times fewer of
// them pay for the pipe.  The contract is sendfile's with an offset: in is
// read from *offset on (its own offset does not move), out is written at its
// own, and the result is the count that reached out, 0 at in's end, -1 with
// errno when nothing did; *offset moves on by that count.  Bytes that were
// read but not written are dropped with the pipe.  Where no pipe can be had
// it is sendfile itself.
[[nodiscard]] ssize_t send_through_pipe(int out, int in, off_t *offset, size_t count);
