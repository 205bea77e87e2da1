// Unit tests of the closing routines (what they leave behind) and of the
// kernel's copy through the process's own pipe.
#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(Closing, InputIsClosed)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close_input(p[0]);
    errno = 0;
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    close_input(p[1]);
}

TEST(Closing, KeepsTheFailuresErrno)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    errno = ENOENT;
    close_keeping_errno(p[0]);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
    // A close that fails itself does not put its own error in place.
    errno = EACCES;
    close_keeping_errno(p[0]);
    EXPECT_EQ(errno, EACCES);
    close_input(p[1]);
}

// A file of n bytes that differ from their neighbours, open for reading
// and writing, with no name.
static int file_of(size_t n)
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

static std::string bytes_of(int fd, off_t from, size_t n)
{
    std::string got(n, '\0');
    ssize_t r = pread(fd, got.data(), n, from);
    got.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return got;
}

// Copies count bytes from in at from to out at its offset, call after call,
// as its callers do; the bytes that reached out.
static size_t copy_all(int out, int in, off_t &from, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = send_through_pipe(out, in, &from, count - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

constexpr size_t big = (size_t{5} << 19) + 7; // two pipes and a half, and a few bytes

TEST(PipeCopy, BytesAtOddOffsetsAndTheOffsets)
{
    int in = file_of(big + 1000);
    int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_EQ(lseek(in, 3, SEEK_SET), 3);
    ASSERT_EQ(lseek(out, 512, SEEK_SET), 512);
    off_t from = 999;
    EXPECT_EQ(copy_all(out, in, from, big), big);
    EXPECT_EQ(from, static_cast<off_t>(999 + big));
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 3); // in's own offset stays
    EXPECT_EQ(lseek(out, 0, SEEK_CUR), static_cast<off_t>(512 + big));
    EXPECT_EQ(bytes_of(out, 512, big), bytes_of(in, 999, big));
    // At in's end: what is left, then nothing.
    EXPECT_EQ(send_through_pipe(out, in, &from, 5000), 1);
    EXPECT_EQ(send_through_pipe(out, in, &from, 5000), 0);
    EXPECT_EQ(from, static_cast<off_t>(big + 1000));
    close(in);
    close(out);
}

// Bytes read into the pipe for an output that refused them are not
// written to the next one.
TEST(PipeCopy, AFailedWriteLeavesNothingBehind)
{
    int in = file_of(big);
    int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    int refuses = open("/dev/null", O_RDONLY);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_GE(refuses, 0);
    off_t from = 100;
    errno = 0;
    EXPECT_EQ(send_through_pipe(refuses, in, &from, big), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(from, 100);
    EXPECT_EQ(copy_all(out, in, from, big - 100), big - 100);
    EXPECT_EQ(bytes_of(out, 0, big), bytes_of(in, 100, big - 100));
    close(in);
    close(out);
    close(refuses);
}

// With no descriptor to spare for the pipe, the same copy by sendfile:
// ends the process with 0 when the bytes are right.
static void copy_without_a_pipe()
{
    int in = file_of(big);
    int out = open("/tmp", O_RDWR | O_TMPFILE, 0600);
    struct rlimit none = {static_cast<rlim_t>(out + 1), static_cast<rlim_t>(out + 1)};
    int p[2];
    if (in < 0 || out < 0 || setrlimit(RLIMIT_NOFILE, &none) != 0 || pipe(p) == 0)
        _exit(2);
    off_t from = 10;
    bool same = copy_all(out, in, from, big - 10) == big - 10 &&
                bytes_of(out, 0, big) == bytes_of(in, 10, big - 10);
    _exit(same ? 0 : 1);
}

TEST(PipeCopy, WithoutAPipe)
{
    EXPECT_EXIT(copy_without_a_pipe(), ::testing::ExitedWithCode(0), "");
}

}
