// Temporary names: every trailing X is replaced.
#include "platform/tempfile.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(TempFile, EveryTrailingXIsReplaced)
{
    char templ[] = "/tmp/qor-XXXXXXXXXX";
    int fd = plat_mkstemp(templ);
    ASSERT_GE(fd, 0);
    close(fd);
    // Not only the last six: the first four of the run change as well.
    EXPECT_NE(std::string(templ + 9, 4), "XXXX") << templ;
    EXPECT_EQ(access(templ, F_OK), 0);
    unlink(templ);
    char few[] = "/tmp/qor-XXXXX";
    EXPECT_EQ(plat_mkstemp(few), -1);
    EXPECT_EQ(errno, EINVAL);
}

}
