// dd: copies an input to an output in blocks, with a count of input blocks and blocks to pass over first.
#include "common/copy.h"
#include "common/output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

// Settings: the last operand that names one wins.
static int in_fd = 0;
static int out_fd = 1;
static uint64_t ibs = 512;
static uint64_t obs = 512;
static uint64_t count = UINT64_MAX;
static uint64_t seek = 0;
static uint64_t skip = 0;

constexpr uint64_t page_size = 4096;

// The message, a blank, the argument and a newline in one writev, then the end.
[[noreturn]] static void dd_exit(const char *msg, const char *arg, int status)
{
    iovec iov[4] = {
        {const_cast<char *>(msg), strlen(msg)},
        {const_cast<char *>(" "), 1},
        {const_cast<char *>(arg), strlen(arg)},
        {const_cast<char *>("\n"), 1},
    };
    (void)writev(2, iov, 4); // diagnostics are not checked
    exit(status);
}

// Messages about operands and input end the run with status 0.
[[noreturn]] static void dd_die(const char *msg, const char *arg)
{
    dd_exit(msg, arg, 0);
}

// Output that is not written in full, or a copy that cannot start, fails the run.
[[noreturn]] static void dd_fail(const char *msg, const char *arg)
{
    dd_exit(msg, arg, 1);
}

static uint64_t parse_size(const char *text)
{
    char *end;
    uint64_t value = strtoul(text, &end, 10);
    if (end == text)
        return 0;
    if (*end == '\0' || *end == 'c')
        return value;
    if (*end == 'w')
        return value * 2;
    dd_die("unknown or too large block:", text);
}

// An anonymous mapping of size raised to whole pages; null when there is
// none.
static char *map_block(uint64_t size)
{
    if (size > UINT64_MAX - (page_size - 1))
        return nullptr;
    void *p = mmap(nullptr, (size + page_size - 1) & ~(page_size - 1), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char *>(p);
}

// A seek or skip of n blocks must name a byte offset that a file offset can
// hold; one beyond that is refused before anything is moved or written.
static void check_offset(uint64_t n, uint64_t block, const char *what)
{
    if (n != 0 && block > static_cast<uint64_t>(INT64_MAX) / n)
        dd_fail("offset too large:", what);
}

// Moves forward n blocks: by seeking, or by reading where the descriptor
// can't seek (a pipe or terminal).  A file that refuses the offset is not
// read through instead: the copy would land at its end.
static void skip_blocks(int fd, uint64_t n, uint64_t block, const char *what)
{
    if (n == 0)
        return;
    if (lseek(fd, static_cast<off_t>(n * block), SEEK_CUR) >= 0)
        return;
    if (errno != ESPIPE)
        dd_fail("offset too large:", what);
    char *buf = map_block(block);
    if (!buf)
        dd_fail("can't map:", "seek/skip buffer");
    for (uint64_t i = 0; i < n; ++i) {
        ssize_t got = read(fd, buf, block);
        if (got == 0)
            break;
        if (got < 0)
            dd_die("error while", "seek/skip");
    }
    (void)munmap(buf, (block + page_size - 1) & ~(page_size - 1)); // our own mapping
}

// Writes a whole block, continuing a short count.
static void put_block(const char *p, uint64_t n)
{
    if (!write_full(out_fd, p, n))
        dd_fail("error while", "write output");
}

// One mapping holds the output block being gathered and, behind it, room
// for one read: a read lands after the held bytes, so the data goes from
// the read to the write without a copy.  A mapping that can't be had is
// named after the block that can't: the input's alone, else the output's.
static char *map_buffer()
{
    char *buf = ibs <= UINT64_MAX - obs ? map_block(ibs + obs) : nullptr;
    if (buf)
        return buf;
    if (!map_block(ibs))
        dd_fail("can't map:", "input buffer");
    dd_fail("can't map:", "output buffer");
}

// Reads blocks of ibs and writes blocks of obs; the last block may be short.
// held stays below obs, so a read of ibs always has room behind it.
static void copy_blocks(char *buf)
{
    uint64_t held = 0;
    uint64_t reads = 0;
    if (count > 0) {
        for (;;) {
            ssize_t got = read(in_fd, buf + held, ibs);
            if (got < 0)
                dd_die("error while", "read input");
            const char *p = buf;
            uint64_t n = held + static_cast<uint64_t>(got);
            for (; n >= obs; p += obs, n -= obs)
                put_block(p, obs);
            if (p != buf)
                memmove(buf, p, n);
            held = n;
            if (got == 0 || ++reads == count)
                break;
        }
    }
    put_block(buf, held);
}

// Whether each block may go from the read to the write as the kernel moves
// it (common/copy.h), a block for what each read of ibs would take: with
// blocks of one size, into an output where the sizes of the writes leave no
// mark (a file, or the null device), from a pipe, where a splice takes what
// a read would, or from an input whose reads are whole blocks until its end
// (a file or a block device, but not the output's own file, where a copy in
// pieces would read what it just wrote).  in: the input's status.
static bool kernel_may_move(struct stat &in)
{
    struct stat out;
    if (ibs != obs || fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0)
        return false;
    bool null_device = S_ISCHR(out.st_mode) && out.st_rdev == makedev(1, 3);
    if (!S_ISREG(out.st_mode) && !null_device)
        return false;
    if (S_ISFIFO(in.st_mode))
        return true;
    if (!S_ISREG(in.st_mode) && !S_ISBLK(in.st_mode))
        return false;
    return in.st_dev != out.st_dev || in.st_ino != out.st_ino;
}

// The blocks by the copy of common/copy.h, each what a read of ibs would
// take, counted as the reads of copy_blocks are.
static void kernel_blocks(char *buf, const struct stat &in)
{
    byte_copy c = start_copy(in_fd, in.st_mode, out_fd, buf, ibs);
    for (uint64_t reads = 0; reads < count; ++reads) {
        ssize_t n = copy_piece(c, ibs);
        if (n == 0)
            return;
        if (n < 0 && c.fault == copy_fault::read)
            dd_die("error while", "read input");
        if (n < 0)
            dd_fail("error while", "write output");
    }
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strncmp(a, "if=", 3) == 0) {
            in_fd = open(a + 3, O_RDONLY);
            if (in_fd < 0)
                dd_die("can't open:", "input");
        } else if (strncmp(a, "of=", 3) == 0) {
            // No truncation: with seek= the data after the copied blocks stays.
            out_fd = open(a + 3, O_RDWR | O_CREAT, 0666);
            if (out_fd < 0)
                dd_fail("can't open:", "output");
        } else if (strncmp(a, "ibs=", 4) == 0) {
            ibs = parse_size(a + 4);
        } else if (strncmp(a, "obs=", 4) == 0) {
            obs = parse_size(a + 4);
        } else if (strncmp(a, "bs=", 3) == 0) {
            ibs = obs = parse_size(a + 3);
        } else if (strncmp(a, "count=", 6) == 0) {
            count = parse_size(a + 6);
        } else if (strncmp(a, "seek=", 5) == 0) {
            seek = parse_size(a + 5);
        } else if (strncmp(a, "skip=", 5) == 0) {
            skip = parse_size(a + 5);
        } else {
            dd_die("unknown operation:", a);
        }
    }
    // A block of 0 bytes would never move the copy on.
    if (ibs == 0)
        dd_fail("zero block size:", "ibs");
    if (obs == 0)
        dd_fail("zero block size:", "obs");
    // Both offsets are checked before the output moves.
    check_offset(seek, obs, "seek");
    check_offset(skip, ibs, "skip");
    skip_blocks(out_fd, seek, obs, "seek");
    skip_blocks(in_fd, skip, ibs, "skip");
    // The buffer is mapped first in any case: a block too large for one
    // is refused however the blocks then go.
    char *buf = map_buffer();
    struct stat in;
    if (kernel_may_move(in))
        kernel_blocks(buf, in);
    else
        copy_blocks(buf);
    return 0;
}
