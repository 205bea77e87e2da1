#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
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

// The pipe of send_through_pipe, made at its first use and kept; dropped
// (and made again at the next use) when bytes are left in it.
static int copy_pipe[2] = {-1, -1};
static constexpr size_t copy_pipe_size = size_t{1} << 20;

static bool open_copy_pipe()
{
    if (copy_pipe[0] >= 0)
        return true;
    if (pipe2(copy_pipe, O_CLOEXEC) != 0) {
        copy_pipe[0] = copy_pipe[1] = -1;
        return false;
    }
    // A pipe that can't grow (a user past the system's limit on pipe
    // pages) still serves, in more calls.
    (void)fcntl(copy_pipe[1], F_SETPIPE_SZ, static_cast<int>(copy_pipe_size));
    return true;
}

static void drop_copy_pipe()
{
    close_keeping_errno(copy_pipe[0]);
    close_keeping_errno(copy_pipe[1]);
    copy_pipe[0] = copy_pipe[1] = -1;
}

ssize_t send_through_pipe(int out, int in, off_t *offset, size_t count)
{
    if (!open_copy_pipe())
        return sendfile(out, in, offset, count);
    if (count > kernel_copy_most)
        count = kernel_copy_most;
    off_t from = *offset;
    size_t done = 0;
    while (done < count) {
        size_t want = count - done < copy_pipe_size ? count - done : copy_pipe_size;
        ssize_t got = splice(in, &from, copy_pipe[1], nullptr, want, SPLICE_F_MOVE);
        if (got < 0 && done == 0)
            return -1;
        if (got <= 0)
            break; // in's end, or a failure that the next call meets again
        for (size_t left = static_cast<size_t>(got); left > 0;) {
            ssize_t put = splice(copy_pipe[0], nullptr, out, nullptr, left, SPLICE_F_MOVE);
            if (put <= 0) {
                if (put == 0)
                    errno = EIO; // a file that takes nothing and says no error
                drop_copy_pipe();
                *offset += static_cast<off_t>(done);
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
            left -= static_cast<size_t>(put);
            done += static_cast<size_t>(put);
        }
    }
    *offset += static_cast<off_t>(done);
    return static_cast<ssize_t>(done);
}
