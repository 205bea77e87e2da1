// fcopy: copies the bytes of one file to another path.
#include "common/copy_data.h"
#include "common/fd.h"
#include "common/output.h"
#include "common/trusted_link.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What is read of the source before DEST is opened.
constexpr size_t first_block = 65536;

static int fail(const char *msg, int len)
{
    (void)write(2, msg, static_cast<size_t>(len)); // the status tells the caller already
    return 1;
}

// Opens the file that the links at path lead to, when they are root's or
// the user's: another user's link, planted where others may write, must
// not aim the copy at a file of their choosing, and one that leads nowhere
// would make a file wherever it points.  -1 with errno.
static int open_through_links(const char *path)
{
    static char text[PATH_MAX];
    link_end end;
    if (!follow_trusted_links(path, text, end))
        return -1;
    int fd = -1;
    errno = ELOOP;
    if (!S_ISLNK(end.st.st_mode))
        fd = openat(end.at, end.at_name, O_WRONLY | O_NOFOLLOW | O_LARGEFILE | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != end.st.st_dev || st.st_ino != end.st.st_ino)) {
        close_input(fd); // something else took the name since the look: nothing written
        fd = -1;
    }
    if (end.at != AT_FDCWD)
        close_keeping_errno(end.at);
    return fd;
}

// Opens DEST for writing and empties it, unless it is SOURCE itself (the
// same name or another link to the same file): then nothing is truncated.
// more: bytes are about to be written.  -1 on failure, -2 for the same file.
static int open_dest(const char *path, const struct stat &source, bool more)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_LARGEFILE | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP)
        fd = open_through_links(path);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) {
        close_input(fd);
        return -2;
    }
    // Only a regular file has bytes to drop; a device or FIFO is written as
    // it is.  An empty file is left alone when the write will stamp its
    // time anyway: some file systems take a truncation to nothing for a
    // file being replaced and write all of it out at the close.
    if (S_ISREG(st.st_mode) && (st.st_size != 0 || !more) && ftruncate(fd, 0) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 0; // anything but two operands does nothing
    int in = open(argv[1], O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    struct stat source;
    if (in < 0 || fstat(in, &source) != 0)
        return fail("openfail\n", 9);
    // DEST is opened only once the source has yielded its first block, so
    // that a source that can't be read (a directory, /proc/self/mem)
    // leaves it as it was.
    char first[first_block];
    ssize_t n = read(in, first, sizeof first);
    if (n < 0)
        return fail("readfail\n", 9);
    int out = open_dest(argv[2], source, n > 0);
    if (out == -2)
        return fail("samefile\n", 9);
    if (out < 0)
        return fail("openfail\n", 9);
    // A source with holes is copied again from its start, so that the
    // holes of its first block stay holes too.
    bool again = n > 0 && has_holes(source) && lseek(in, 0, SEEK_SET) == 0;
    if (!again && !write_full(out, first, static_cast<size_t>(n)))
        return fail("writefail\n", 10);
    if (n > 0) {
        copy_result r = copy_data(in, out, &source);
        if (r == copy_result::read_failed)
            return fail("readfail\n", 9);
        if (r == copy_result::write_failed)
            return fail("writefail\n", 10);
    }
    close_input(in);
    // A failing close can mean the bytes never reached the file.
    if (close(out) != 0)
        return fail("writefail\n", 10);
    return 0;
}
