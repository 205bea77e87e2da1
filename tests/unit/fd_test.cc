// Unit tests of the closing routines: what they leave behind.
#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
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

}
