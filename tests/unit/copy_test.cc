// Unit tests of the one copy between descriptors: the offsets it leaves,
// the side it blames, and the reads and writes that take over where the
// kernel's call is refused.
#include "common/copy.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file of n bytes that differ from their neighbours, open for reading
// and writing, with no name.
int file_of(size_t n)
{
    int fd = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    if (fd >= 0 && pwrite(fd, bytes.data(), n, 0) != static_cast<ssize_t>(n)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string bytes_of(int fd, off_t from, size_t n)
{
    std::string got(n, '\0');
    ssize_t r = pread(fd, got.data(), n, from);
    got.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return got;
}

constexpr size_t big = (size_t{5} << 19) + 7;
char buf[4096];

// By sendfile, and through the process's own pipe where room is set aside
// first: the same bytes, and the offsets moved by them.
TEST(Copy, FromAndToTheOffsets)
{
    for (bool room : {false, true}) {
        int in = file_of(big);
        int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        ASSERT_EQ(lseek(in, 999, SEEK_SET), 999);
        ASSERT_EQ(lseek(out, 512, SEEK_SET), 512);
        byte_copy c = start_copy(in, S_IFREG, out, buf, sizeof buf);
        if (room)
            reserve_room(c, big - 999);
        EXPECT_EQ(c.way, c.room_end != 0 ? copy_way::through_pipe : copy_way::sendfile);
        EXPECT_EQ(copy_piece(c, 100000), 100000);
        EXPECT_EQ(copy_span(c, UINT64_MAX), big - 999 - 100000);
        EXPECT_EQ(c.fault, copy_fault::none);
        EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(big));
        EXPECT_EQ(lseek(out, 0, SEEK_CUR), static_cast<off_t>(512 + big - 999));
        EXPECT_EQ(bytes_of(out, 512, big), bytes_of(in, 999, big - 999));
        EXPECT_EQ(copy_piece(c, 10), 0);
        close(in);
        close(out);
    }
}

// The kernel refuses a file opened to append; the reads and writes go on
// from where it stopped, also after bytes went into the process's pipe.
TEST(Copy, AnOutputTheKernelRefuses)
{
    for (bool room : {false, true}) {
        int in = file_of(big);
        int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        ASSERT_EQ(write(out, "head", 4), 4);
        ASSERT_EQ(fcntl(out, F_SETFL, O_APPEND), 0);
        byte_copy c = start_copy(in, S_IFREG, out, buf, sizeof buf);
        if (room)
            reserve_room(c, big);
        EXPECT_EQ(copy_span(c, UINT64_MAX), big);
        EXPECT_EQ(c.fault, copy_fault::none);
        EXPECT_EQ(bytes_of(out, 0, 4 + big), "head" + bytes_of(in, 0, big));
        close(in);
        close(out);
    }
}

// From a pipe, a piece is what one read takes: what the pipe holds.
TEST(Copy, APieceOfAPipe)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(p[1], "abc", 3), 3);
    byte_copy c = start_copy(p[0], S_IFIFO, out, buf, sizeof buf);
    EXPECT_EQ(copy_piece(c, 1000), 3);
    ASSERT_EQ(write(p[1], "de", 2), 2);
    close(p[1]);
    EXPECT_EQ(copy_piece(c, 1), 1);
    EXPECT_EQ(copy_piece(c, 1000), 1);
    EXPECT_EQ(copy_piece(c, 1000), 0);
    EXPECT_EQ(bytes_of(out, 0, 10), "abcde");
    close(p[0]);
    close(out);
}

TEST(Copy, TheSideThatFailed)
{
    int dir = open("/tmp", O_RDONLY | O_DIRECTORY);
    int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    ASSERT_GE(dir, 0);
    ASSERT_GE(out, 0);
    byte_copy c = start_copy(dir, S_IFDIR, out, buf, sizeof buf);
    EXPECT_EQ(copy_piece(c, 100), -1);
    EXPECT_EQ(c.fault, copy_fault::read);
    EXPECT_EQ(errno, EISDIR);
    int in = file_of(big);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(in, 0);
    ASSERT_GE(full, 0);
    c = start_copy(in, S_IFREG, full, buf, sizeof buf);
    EXPECT_EQ(copy_span(c, UINT64_MAX), 0u);
    EXPECT_EQ(c.fault, copy_fault::write);
    EXPECT_EQ(errno, ENOSPC);
    close(dir);
    close(out);
    close(in);
    close(full);
}

// A file shorter than expected: the bytes it has, and no blocks kept for
// the rest of the room that was set aside.
TEST(Copy, TheRoomNotFilledIsGivenBack)
{
    int in = file_of(big);
    int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    if (fallocate(out, FALLOC_FL_KEEP_SIZE, 0, 4096) != 0)
        GTEST_SKIP() << "no room can be set aside on /tmp";
    ASSERT_EQ(ftruncate(out, 0), 0);
    byte_copy c = start_copy(in, S_IFREG, out, buf, sizeof buf);
    EXPECT_EQ(copy_into_room(c, 4 * big, UINT64_MAX), big);
    EXPECT_EQ(c.fault, copy_fault::none);
    struct stat st;
    ASSERT_EQ(fstat(out, &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(big));
    EXPECT_LT(st.st_blocks * 512, static_cast<blkcnt_t>(2 * big));
    EXPECT_EQ(bytes_of(out, 0, big), bytes_of(in, 0, big));
    close(in);
    close(out);
}

}
