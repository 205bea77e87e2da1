// Unit tests of the text tools' shared byte scans, at the lengths and
// offsets where their word and vector steps meet.
#include "tools/text/shared/byte_masks.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

uint64_t count_slowly(const unsigned char *p, size_t n, unsigned v)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += p[i] == v;
    return count;
}

TEST(CountByte, EveryLengthAndOffset)
{
    std::vector<unsigned char> bytes(600);
    srand(7);
    for (auto &b : bytes)
        b = static_cast<unsigned char>("\n\na\xff\x8a\x0a"[rand() % 6]);
    for (size_t start = 0; start < 17; ++start)
        for (size_t n = 0; start + n <= bytes.size(); n += 1 + n / 16)
            for (unsigned v : {0x0au, 0xffu, 0x8au})
                ASSERT_EQ(count_byte(bytes.data() + start, n, v), count_slowly(bytes.data() + start, n, v))
                    << "start " << start << " length " << n << " byte " << v;
}

TEST(CountByte, LongRunsOfTheByte)
{
    // More matches than one lane of the vector can hold between its sums.
    for (size_t n : {255u * 16, 255u * 16 + 1, 255u * 16 * 3 + 15, 70000u}) {
        std::vector<unsigned char> bytes(n, '\n');
        EXPECT_EQ(count_byte(bytes.data(), n, '\n'), n);
        EXPECT_EQ(count_byte(bytes.data(), n, 'x'), 0u);
    }
}

} // namespace
