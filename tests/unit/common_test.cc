// Unit tests of the shared routines whose edge cases no tool reaches cheaply.
#include "common/numtext.h"
#include "common/outbuf.h"
#include "common/output.h"
#include "common/strings.h"
#include "common/userfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string dec(uint64_t v)
{
    char buf[32];
    // utoa_dec returns the number of digits written; 32 bytes is room for the 20 digits of
    // UINT64_MAX.
    int64_t n = utoa_dec(buf, v);
    return std::string(buf, static_cast<size_t>(n));
}

TEST(NumberText, Decimal)
{
    EXPECT_EQ(dec(0), "0");
    EXPECT_EQ(dec(9), "9");
    EXPECT_EQ(dec(10), "10");
    EXPECT_EQ(dec(UINT64_MAX), "18446744073709551615");
    // With a null buffer, only the length is returned.
    EXPECT_EQ(utoa_dec(nullptr, 12345), 5);
}

TEST(NumberText, DecimalAtEveryPowerAndAtRandom)
{
    std::vector<uint64_t> values;
    for (uint64_t p = 1; p <= 10000000000000000000u; p *= 10) {
        values.insert(values.end(), {p - 1, p, p + 1, p * 5});
        // 10^19 is the largest power of ten that fits; stopping here keeps p *= 10 from
        // overflowing.
        if (p > UINT64_MAX / 10)
            break;
    }
    // A shift-and-xor generator from a fixed seed. Shifting the result right by i % 64 spreads
    // values over every digit count.
    uint64_t x = 88172645463325252u;
    for (int i = 0; i < 100000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(x >> (i % 64));
    }
    for (uint64_t v : values) {
        ASSERT_EQ(dec(v), std::to_string(v));
        ASSERT_EQ(utoa_dec(nullptr, v), static_cast<int64_t>(std::to_string(v).size()));
    }
}

TEST(NumberText, PaddedAndOctal)
{
    char buf[32];
    // Width 3 pads 5 with spaces to "  5". A value longer than the width is not cut, so 12345
    // gives 5 digits. With a null buffer, the width alone is returned.
    EXPECT_EQ(utoa_padded(buf, 5, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "  5");
    EXPECT_EQ(utoa_padded(buf, 12345, 3), 5u);
    EXPECT_EQ(std::string(buf, 5), "12345");
    EXPECT_EQ(utoa_padded(buf, 0, 0), 1u);
    EXPECT_EQ(utoa_padded(nullptr, 7, 6), 6u);
    EXPECT_EQ(utoa_oct(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "10");
    EXPECT_EQ(utoa_oct(buf, 7), 1);
    // 64 bits make 21 full octal digits of 3 bits plus one more, so 22.
    EXPECT_EQ(utoa_oct(nullptr, UINT64_MAX), 22);
}

TEST(NumberText, StringCopies)
{
    char buf[16];
    memset(buf, 'z', sizeof buf);
    // An empty copy leaves buf[0] as 'z'. strcpy_len returns the length, so pieces chain: 1 + 2 =
    // 3.
    EXPECT_EQ(copy_str_ret_len(buf, ""), 0);
    EXPECT_EQ(buf[0], 'z');
    int n = strcpy_len(buf, "a");
    n += strcpy_len(buf + n, "bc");
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "abc");
}

TEST(NumberText, AtoiSaturates)
{
    EXPECT_EQ(atoi_sat("  -12x"), -12);
    EXPECT_EQ(atoi_sat("abc"), 0);
    EXPECT_EQ(atoi_sat(""), 0);
    EXPECT_EQ(atoi_sat("+7"), 7);
    EXPECT_EQ(atoi_sat("99999999999999999999999"), INT_MAX);
    EXPECT_EQ(atoi_sat("-99999999999999999999999"), INT_MIN);
    EXPECT_EQ(atoi_sat("-2147483648"), INT_MIN);
}

// A drain that records its calls and can be told to fail or to fall short.
std::vector<std::string> drained;
// The number of upcoming fake_write calls that fail with ENOSPC.
int fail_next = 0;
// 0 means no cap; otherwise each call accepts at most this many bytes.
size_t short_limit = 0;

// Stands in for write and records each accepted piece in drained, so tests can check how many
// drains happened and what each one carried.
ssize_t fake_write(int, const void *p, size_t n)
{
    if (fail_next) {
        --fail_next;
        errno = ENOSPC;
        return -1;
    }
    if (short_limit && n > short_limit)
        n = short_limit;
    drained.emplace_back(static_cast<const char *>(p), n);
    return static_cast<ssize_t>(n);
}

struct Writer {
    char bytes[8192];
    // The capacity given equals the array, 8192 bytes.
    outbuf ob{bytes, 0, sizeof bytes, 1, fake_write, 0};
    Writer()
    {
        // The drain state is shared by all tests, so each Writer resets it.
        drained.clear();
        fail_next = 0;
        short_limit = 0;
    }
};

TEST(OutBuf, DrainsOnlyWhenTheNextByteArrives)
{
    Writer w;
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(ob_putc(&w.ob, 'a'), 0);
    EXPECT_TRUE(drained.empty());
    // 8192 bytes fill the buffer without a drain. The 8193rd byte drains all 8192 and becomes
    // buf[0].
    ASSERT_EQ(ob_putc(&w.ob, 'b'), 0);
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].size(), 8192u);
    EXPECT_EQ(w.ob.pending, 1u);
    EXPECT_EQ(w.ob.buf[0], 'b');
}

TEST(OutBuf, FlushAndEmptyFlush)
{
    Writer w;
    EXPECT_EQ(ob_flush(&w.ob), 0);
    EXPECT_TRUE(drained.empty());
    ASSERT_EQ(ob_puts(&w.ob, "hello"), 0);
    // The flush returns the bytes drained, here 5; an empty flush returns 0 and makes no call.
    EXPECT_EQ(ob_flush(&w.ob), 5);
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0], "hello");
    EXPECT_EQ(w.ob.pending, 0u);
}

TEST(OutBuf, ShortWritesAreContinued)
{
    Writer w;
    // With a cap of 3, the 8 bytes leave in pieces of 3, 3 and 2, joined back in order.
    short_limit = 3;
    ASSERT_EQ(ob_puts(&w.ob, "abcdefgh"), 0);
    EXPECT_EQ(ob_flush(&w.ob), 8);
    std::string all;
    for (auto &s : drained)
        all += s;
    EXPECT_EQ(all, "abcdefgh");
}

TEST(OutBuf, FailedDrainDropsTheByteAndStartsEmpty)
{
    Writer w;
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(ob_putc(&w.ob, 'a'), 0);
    fail_next = 1;
    // The failing drain drops the 8192 pending bytes and 'x', and returns -1.
    EXPECT_EQ(ob_putc(&w.ob, 'x'), -1);
    EXPECT_EQ(w.ob.pending, 0u);
    EXPECT_EQ(ob_putc(&w.ob, 'y'), 0);
    EXPECT_EQ(w.ob.buf[0], 'y');
    // failed keeps ENOSPC even though later puts succeed, and the next failing flush still reports
    // -1.
    EXPECT_EQ(w.ob.failed, static_cast<uint32_t>(ENOSPC));
    fail_next = 1;
    EXPECT_EQ(ob_flush(&w.ob), -1);
}

TEST(OutBuf, WriteDrainsAsByteByByte)
{
    Writer w;
    std::string piece(8000, 'a');
    ASSERT_EQ(ob_write(&w.ob, piece.data(), 8000), 0);
    ASSERT_EQ(ob_write(&w.ob, piece.data(), 192), 0);
    EXPECT_TRUE(drained.empty()) << "a full buffer waits for the next byte";
    std::string more(20000, 'b');
    ASSERT_EQ(ob_write(&w.ob, more.data(), 20000), 0);
    // 8000 + 192 fill the buffer exactly. The first 'b' drains the 'a's, byte 8193 of the 'b's
    // drains a full block, and byte 16385 drains another, leaving 20000 - 16384 = 3616 pending.
    ASSERT_EQ(drained.size(), 3u);
    EXPECT_EQ(drained[0], std::string(8192, 'a'));
    EXPECT_EQ(drained[1], std::string(8192, 'b'));
    EXPECT_EQ(drained[2], std::string(8192, 'b'));
    EXPECT_EQ(w.ob.pending, 20000u - 2 * 8192u);
}

TEST(OutBuf, WriteStopsAtAFailedDrain)
{
    Writer w;
    std::string piece(8192 + 10, 'a');
    fail_next = 1;
    // The drain at byte 8193 fails, the remaining bytes are dropped, and a later write starts from
    // an empty buffer.
    EXPECT_EQ(ob_write(&w.ob, piece.data(), 8192 + 10), -1);
    EXPECT_EQ(w.ob.pending, 0u) << "the bytes after the failure are dropped";
    EXPECT_EQ(w.ob.failed, static_cast<uint32_t>(ENOSPC));
    ASSERT_EQ(ob_write(&w.ob, "xy", 2), 0);
    EXPECT_EQ(std::string(w.ob.buf, w.ob.pending), "xy");
}

ssize_t moves_nothing(int, const void *, size_t)
{
    // Returns 0 with errno cleared, so the EIO that write_full reports must come from write_full
    // itself.
    errno = 0;
    return 0;
}

TEST(WriteFull, ShortCountsAreContinuedInOrder)
{
    Writer w;
    short_limit = 4;
    ASSERT_TRUE(write_full(1, "abcdefghij", 10, fake_write));
    std::vector<std::string> want{"abcd", "efgh", "ij"};
    EXPECT_EQ(drained, want);
}

TEST(WriteFull, AFailedWriteKeepsItsErrorAndStops)
{
    Writer w;
    short_limit = 4;
    // A zero length makes no call and succeeds.
    ASSERT_TRUE(write_full(1, "", 0, fake_write)) << "nothing to write is written";
    EXPECT_TRUE(drained.empty());
    fail_next = 1;
    errno = 0;
    EXPECT_FALSE(write_full(1, "abcdefgh", 8, fake_write));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(drained.empty());
}

TEST(WriteFull, AWriteThatMovesNothingIsAnIoError)
{
    errno = 0;
    EXPECT_FALSE(write_full(1, "abc", 3, moves_nothing));
    EXPECT_EQ(errno, EIO);
}

TEST(OutBuf, DecimalAndCounts)
{
    Writer w;
    ASSERT_EQ(ob_putdec(&w.ob, 0), 0);
    ASSERT_EQ(ob_putdec(&w.ob, 1234), 0);
    EXPECT_EQ(ob_write(&w.ob, "zz", 0), 0);
    EXPECT_EQ(ob_write(&w.ob, "zz", -3), 0);
    EXPECT_EQ(std::string(w.ob.buf, w.ob.pending), "01234");
}

TEST(UserFiles, ReadWholeFileRefusesADirectory)
{
    char *buf = nullptr;
    int64_t size = 0;
    // A directory is refused and buf stays null; a missing path also gives -1.
    EXPECT_EQ(read_whole_file("/", &buf, &size), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(read_whole_file("/nonexistent/x", &buf, &size), -1);
}

TEST(UserFiles, ReadWholeFileIntoOwnBuffer)
{
    char path[] = "/tmp/qor-unit-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abcdef", 6), 6);
    close(fd);
    char own[4];
    char *buf = own;
    // own has 4 bytes for a size of 3, and the check expects "abc" with its terminator in the
    // fourth byte; size comes back as the count read.
    int64_t size = 3;
    EXPECT_EQ(read_whole_file(path, &buf, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(own, "abc");
    // With a null buf, read_whole_file provides the buffer, which the caller frees, and size
    // becomes the whole file's 6 bytes.
    buf = nullptr;
    EXPECT_EQ(read_whole_file(path, &buf, &size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_STREQ(buf, "abcdef");
    free(buf);
    unlink(path);
}

TEST(UserFiles, SplitFields)
{
    char s1[] = "a::b:";
    int32_t n = 0;
    // Empty fields between and after separators count, so "a::b:" gives 4 fields and an empty
    // string gives one empty field.
    char **f = split_fields(s1, ':', &n, 0, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(f[0], "a");
    EXPECT_STREQ(f[1], "");
    EXPECT_STREQ(f[2], "b");
    EXPECT_STREQ(f[3], "");
    free(f);
    char s2[] = "";
    f = split_fields(s2, ':', &n, 0, 0);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(f[0], "");
    free(f);
}

TEST(Strings, LastIndexOf)
{
    // The index of the last '/', or the string's length when there is none: 3 for "abc", 0 for "".
    EXPECT_EQ(last_index_of("a/b/c", '/'), 3);
    EXPECT_EQ(last_index_of("abc", '/'), 3);
    EXPECT_EQ(last_index_of("", '/'), 0);
    EXPECT_EQ(last_index_of("/", '/'), 0);
}

TEST(Strings, CommandName)
{
    // The part after the last '/': "bin/" gives an empty name, and null also gives "".
    EXPECT_STREQ(command_name("/system/bin/mkfifo"), "mkfifo");
    EXPECT_STREQ(command_name("["), "[");
    EXPECT_STREQ(command_name("bin/"), "");
    EXPECT_STREQ(command_name(nullptr), "");
}

}
