// The error texts: glibc's wording for every number, known or not, so that
// a tool prints the same with whichever C library it is linked.
#include "platform/error_text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(ErrorText, EveryNumberAsGlibcWordsIt)
{
    for (int n = -300; n <= 300; ++n)
        EXPECT_STREQ(error_text(n), strerror(n)) << "number " << n;
}

TEST(ErrorText, ExtremeNumbers)
{
    EXPECT_STREQ(error_text(INT_MIN), "Unknown error -2147483648");
    EXPECT_STREQ(error_text(INT_MAX), "Unknown error 2147483647");
}

TEST(ErrorText, TheTextsThatMuslWordsOtherwise)
{
    EXPECT_STREQ(error_text(0), "Success");
    EXPECT_STREQ(error_text(EBUSY), "Device or resource busy");
    EXPECT_STREQ(error_text(ELOOP), "Too many levels of symbolic links");
    EXPECT_STREQ(error_text(ENAMETOOLONG), "File name too long");
    EXPECT_STREQ(error_text(EOPNOTSUPP), "Operation not supported");
    EXPECT_STREQ(error_text(41), "Unknown error 41");
    EXPECT_STREQ(error_text(134), "Unknown error 134");
}

} // namespace
