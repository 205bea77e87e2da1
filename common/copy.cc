// Moving bytes from one descriptor to another (see copy.h).
#include "common/copy.h"

#include "common/fd.h"
#include "common/output.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

// The most that one kernel call is asked to move: below what one call can
// move at all (about 2 GiB), so that a copy goes on call after call.
static constexpr size_t kernel_most = size_t{1} << 30;

// The pipe of the through-pipe way, made at its first use and kept; dropped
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

// Up to want bytes from in into the pipe, and all of them on to out: the
// count that reached out, 0 at in's end, -1 with errno when a call failed.
// What a failing write leaves in the pipe goes with it, and in's offset is
// set back to just after what reached out (if that fails, the copy fails
// on the write's error: the bytes are gone).
static ssize_t through_pipe(byte_copy &c, size_t want)
{
    if (!open_copy_pipe())
        return -1;
    ssize_t got = splice(c.in, nullptr, copy_pipe[1], nullptr, want < copy_pipe_size ? want : copy_pipe_size,
                         SPLICE_F_MOVE);
    if (got <= 0)
        return got;
    for (size_t left = static_cast<size_t>(got); left > 0;) {
        ssize_t put = splice(copy_pipe[0], nullptr, c.out, nullptr, left, SPLICE_F_MOVE);
        if (put <= 0) {
            if (put == 0)
                errno = EIO; // a file that takes nothing and says no error
            drop_copy_pipe();
            if (lseek(c.in, -static_cast<off_t>(left), SEEK_CUR) < 0)
                c.fault = copy_fault::write;
            ssize_t moved = got - static_cast<ssize_t>(left);
            return moved > 0 && c.fault == copy_fault::none ? moved : -1;
        }
        left -= static_cast<size_t>(put);
    }
    return got;
}

byte_copy start_copy(int in, mode_t in_mode, int out, char *buf, size_t buf_size)
{
    byte_copy c = {in, out, buf, buf_size, copy_way::reads, false, false, copy_fault::none, 0};
    c.in_file = S_ISREG(in_mode) || S_ISBLK(in_mode);
    if (c.in_file)
        c.way = copy_way::sendfile;
    else if (S_ISFIFO(in_mode))
        c.way = copy_way::splice;
    return c;
}

// Where the kernel's call fails, or moves nothing before it has moved
// anything of this copy, the rest of the copy goes by reads and writes from
// where the call stopped: each call takes from in only what reached out, so
// nothing is lost or repeated, and the reads and writes meet any real
// failure themselves and say which side it was on (a call that fails can't
// tell), or find the bytes of a file that the kernel took to be empty (the
// files of /proc and /sys say 0 bytes or a page).
ssize_t copy_piece(byte_copy &c, size_t count)
{
    c.fault = copy_fault::none;
    size_t done = 0;
    while (c.way != copy_way::reads && done < count) {
        size_t want = count - done < kernel_most ? count - done : kernel_most;
        ssize_t n = c.way == copy_way::sendfile ? sendfile(c.out, c.in, nullptr, want)
                    : c.way == copy_way::splice ? splice(c.in, nullptr, c.out, nullptr, want, SPLICE_F_MOVE)
                                                : through_pipe(c, want);
        if (c.fault != copy_fault::none)
            return -1;
        if (n > 0) {
            c.moved = true;
            done += static_cast<size_t>(n);
            if (!c.in_file)
                return static_cast<ssize_t>(done); // what one read of a pipe takes
        } else if (n == 0 && c.moved) {
            return static_cast<ssize_t>(done);
        } else {
            c.way = copy_way::reads;
        }
    }
    while (done < count) {
        size_t want = count - done < c.buf_size ? count - done : c.buf_size;
        ssize_t n = read(c.in, c.buf, want);
        if (n < 0) {
            c.fault = copy_fault::read;
            return -1;
        }
        if (n == 0)
            break;
        if (!write_full(c.out, c.buf, static_cast<size_t>(n))) {
            c.fault = copy_fault::write;
            return -1;
        }
        done += static_cast<size_t>(n);
        if (!c.in_file)
            break;
    }
    return static_cast<ssize_t>(done);
}

uint64_t copy_span(byte_copy &c, uint64_t count)
{
    uint64_t done = 0;
    while (done < count) {
        uint64_t want = count - done < kernel_most ? count - done : kernel_most;
        ssize_t n = copy_piece(c, static_cast<size_t>(want));
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
        if (c.in_file && static_cast<uint64_t>(n) < want)
            break; // a file's piece falls short only at its end
    }
    return done;
}

void reserve_room(byte_copy &c, uint64_t length)
{
    c.room_end = 0;
    if (length < reserve_least)
        return;
    off_t at = lseek(c.out, 0, SEEK_CUR);
    struct stat st;
    if (at < 0 || length > static_cast<uint64_t>(INT64_MAX - at) || fstat(c.out, &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size > at)
        return;
    // Only a hint: the copy's own writes report whatever goes wrong.
    if (fallocate(c.out, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(length)) != 0)
        return;
    c.room_end = at + static_cast<off_t>(length);
    if (c.way == copy_way::sendfile)
        c.way = copy_way::through_pipe;
}

void give_back_room(byte_copy &c)
{
    if (c.room_end == 0)
        return;
    off_t at = lseek(c.out, 0, SEEK_CUR);
    struct stat st;
    // The file cut to its own size keeps every byte, and its file system
    // frees the blocks past its end (a hole punched there would be left
    // alone by ext4).  Nothing more can be done where that fails.
    if (at >= 0 && at < c.room_end && fstat(c.out, &st) == 0)
        (void)ftruncate(c.out, st.st_size);
    c.room_end = 0;
}

uint64_t copy_into_room(byte_copy &c, uint64_t expected, uint64_t count)
{
    reserve_room(c, expected);
    uint64_t moved = copy_span(c, count);
    give_back_room(c);
    return moved;
}
