// Unit tests of the file tools' shared routines, for the cases no tool
// reaches cheaply.
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/joined.h"
#include "tools/files/shared/mode.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Only the start of standard error is matched: the sanitizer build of the
// test library may add its own notes after the line.
TEST(FileErrors, DieErrnoReportsAndExits)
{
    // The child process sets errno just before the call, and the expected standard error is the
    // prefix, the name, a colon, the wording for ENOENT and a newline, followed by exit code 1.
    EXPECT_EXIT(
        {
            errno = ENOENT;
            die_errno("chmod: ", "x");
        },
        testing::ExitedWithCode(1), "^chmod: x: file not found\n");
    // With a null name the expected line has no name part at all, only the prefix and the wording,
    // which here is "unknown error" for EXDEV.
    EXPECT_EXIT(
        {
            errno = EXDEV;
            die_errno("chown: ", nullptr);
        },
        testing::ExitedWithCode(1), "^chown: unknown error\n");
}

TEST(Joined, JoinStrings)
{
    // join_strings hands back a heap string that the caller frees; the pieces are concatenated in
    // order with nothing added between them.
    char *s = join_strings({"dir", "/", "name"});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "dir/name");
    free(s);
    // An empty list still yields an allocated empty string rather than null, and empty pieces in
    // the next case add nothing.
    s = join_strings({});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    s = join_strings({"", "a", ""});
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "a");
    free(s);
}

// One parse case: the mode text, the mode the parsed change is applied to, the result expected,
// and the exact error text, or null when parsing must succeed.
struct mode_row {
    const char *text;
    uint32_t old_mode;
    uint32_t want;
    const char *error;
};

TEST(ModeExpressions, Table)
{
    // Octal text stops at the first non-octal character ("755x" gives 0755), and "107755" applied
    // to 0 yields only 07755. "8" is not octal, so it is read as a symbolic clause and fails
    // wanting an operator. With no who letters the clause covers all three classes ("+x" turns
    // 0600 into 0711). Operators may follow one another without a comma ("u+x-w"), but a who
    // letter may not follow a permission letter.
    const mode_row rows[] = {
        {"755", 0, 0755, nullptr},
        {"0755", 0644, 0755, nullptr},
        {"755x", 0, 0755, nullptr},
        {"4755", 0, 04755, nullptr},
        {"8", 0, 0, "{+|-|=} expected"},
        {"u+x", 0644, 0744, nullptr},
        {"+x", 0600, 0711, nullptr},
        {"go-w", 0777, 0755, nullptr},
        {"a=r", 06777, 06444, nullptr},
        {"u=", 0755, 0055, nullptr},
        {"u+s", 0, 04000, nullptr},
        {"g+s", 0, 02000, nullptr},
        {"+s", 0, 06000, nullptr},
        {"o+s", 0, 0, nullptr},
        {"+t", 0, 01000, nullptr},
        {"u+x,g-w", 0664, 0744, nullptr},
        {"u+xg-w", 0, 0, "[rwxst] expected"},
        {"u+x-w", 0666, 0544, nullptr},
        {"u+x,u-x", 0644, 0644, nullptr},
        {"a+rwx,go-w", 0, 0755, nullptr},
        {"107755", 0, 07755, nullptr},
        {"u+X", 0, 0, "{+|-|=} expected"},
        {"ux", 0, 0, "[augo] expected"},
        {"u+rwxz", 0, 0, "[rwxst] expected"},
        {"u+x,,g+w", 0, 0, "{+|-|=} expected"},
        {"", 0640, 0640, nullptr},
        {"u", 0, 0, "{+|-|=} expected"},
    };
    for (const mode_row &r : rows) {
        // A zeroed change for each row, so that no clause from an earlier row carries over.
        mode_change c{};
        const char *err = parse_mode(r.text, c);
        if (r.error) {
            ASSERT_NE(err, nullptr) << r.text;
            EXPECT_STREQ(err, r.error) << r.text;
        } else {
            ASSERT_EQ(err, nullptr) << r.text << ": " << err;
            // Success is judged only by applying the change to old_mode, not by the contents of
            // the change itself.
            EXPECT_EQ(apply_change(c, r.old_mode), r.want) << r.text;
        }
    }
}

}
