// Unit tests of the file tools' shared routines that no tool calls.
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/joined.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Only the start of standard error is matched: the sanitizer build of the
// test library may add its own notes after the line.
TEST(FileErrors, DieErrnoReportsAndExits)
{
    EXPECT_EXIT(
        {
            errno = ENOENT;
            die_errno("chmod: ", "x");
        },
        testing::ExitedWithCode(1), "^chmod: x: file not found\n");
    EXPECT_EXIT(
        {
            errno = EXDEV;
            die_errno("chown: ", nullptr);
        },
        testing::ExitedWithCode(1), "^chown: unknown error\n");
}

TEST(Joined, JoinStrings)
{
    char *s = join_strings({"dir", "/", "name"});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "dir/name");
    free(s);
    s = join_strings({});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    s = join_strings({"", "a", ""});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "a");
    free(s);
}

}
