// Unit tests of the byte searches, comparisons and counts that stand in for
// the system library's: every alignment and length where their byte, word
// and vector steps meet, and ranges that end or begin at an unreadable page.
#include "platform/bytes.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Every test tries each length from 0 through this at each start offset from 0 to 63 (or 0 to 15),
// so buffers are sized 64 (or 16) plus longest to hold the farthest range.
constexpr size_t longest = 300;

// Plain reference scan, compared with find_byte: the first match in p[0..n), or nullptr when n is
// 0 or nothing matches.
const char *find_slowly(const char *p, char c, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] == c)
            return p + i;
    return nullptr;
}

const char *find_back_slowly(const char *p, char c, size_t n)
{
    // The post-decrement tests n before lowering it, so the loop visits n-1 down to 0 and never
    // wraps below 0; n = 0 returns nullptr.
    while (n-- > 0)
        if (p[n] == c)
            return p + n;
    return nullptr;
}

// Index of the first differing byte, or n when all n bytes agree, the result bytes_differ_at is
// checked against.
size_t differ_slowly(const unsigned char *a, const unsigned char *b, size_t n)
{
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

TEST(FindByte, OneMatchAtEveryPlace)
{
    std::vector<char> bytes(64 + longest);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>("ab\x80\xfe"[i % 4]);
    // None of the four filler bytes is a searched byte, so each range holds no match until one is
    // planted.
    for (char c : {'\n', '\xff', '\0'}) {
        for (size_t start = 0; start < 64; ++start) {
            char *p = bytes.data() + start;
            for (size_t n = 0; n <= longest; ++n) {
                ASSERT_EQ(find_byte(p, c, n), nullptr) << "start " << start << " length " << n;
                ASSERT_EQ(find_byte_back(p, c, n), nullptr) << "start " << start << " length " << n;
                // Exactly one match is planted at k and restored at the end, so both directions
                // must land on p + k; the next k then starts from a range with no match again.
                for (size_t k = 0; k < n; ++k) {
                    char was = p[k];
                    p[k] = c;
                    ASSERT_EQ(find_byte(p, c, n), p + k) << "start " << start << " length " << n << " at " << k;
                    ASSERT_EQ(find_byte_back(p, c, n), p + k) << "start " << start << " length " << n << " at " << k;
                    p[k] = was;
                }
            }
        }
    }
}

TEST(FindByte, ManyMatches)
{
    std::vector<char> bytes(64 + longest);
    // A fixed seed makes a failing case repeat on every run.
    srand(11);
    for (int round = 0; round < 20; ++round) {
        for (auto &b : bytes)
            b = "\n\nxy\xff"[rand() % (2 + round % 4)];
        for (size_t start = 0; start < 64; ++start)
            for (size_t n = 0; n <= longest; ++n)
                for (char c : {'\n', 'y', '\xff'}) {
                    const char *p = bytes.data() + start;
                    ASSERT_EQ(find_byte(p, c, n), find_slowly(p, c, n)) << "start " << start << " length " << n;
                    ASSERT_EQ(find_byte_back(p, c, n), find_back_slowly(p, c, n))
                        << "start " << start << " length " << n;
                }
    }
}

TEST(BytesDifferAt, OneDifferenceAtEveryPlace)
{
    std::vector<unsigned char> a(16 + longest), b(16 + longest);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = b[i] = static_cast<unsigned char>(i * 7);
    for (size_t sa = 0; sa < 16; ++sa)
        for (size_t sb = 0; sb < 16; ++sb) {
            // The same bytes at both starts.
            memmove(b.data() + sb, a.data() + sa, longest);
            unsigned char *p = a.data() + sa;
            unsigned char *q = b.data() + sb;
            for (size_t n = 0; n <= longest; ++n) {
                // Identical ranges: the first difference is reported at n and the order is 0.
                ASSERT_EQ(bytes_differ_at(p, q, n), n) << sa << " " << sb << " length " << n;
                ASSERT_EQ(bytes_order(p, q, n), 0);
                for (size_t k = 0; k < n; ++k) {
                    unsigned char was = q[k];
                    // Above and below, across the sign of a char.
                    for (unsigned char other : {static_cast<unsigned char>(p[k] ^ 0x80), static_cast<unsigned char>(p[k] + 1)}) {
                        q[k] = other;
                        ASSERT_EQ(bytes_differ_at(p, q, n), k) << sa << " " << sb << " length " << n << " at " << k;
                        // Order follows unsigned byte values. For example, p[k] = 0x10 and other =
                        // 0x90 must give -1; p[k] = 0xff with other = 0x00 (the + 1 wraps) must
                        // give 1.
                        ASSERT_EQ(bytes_order(p, q, n), p[k] < other ? -1 : 1);
                        ASSERT_EQ(bytes_order(q, p, n), p[k] < other ? 1 : -1);
                    }
                    q[k] = was;
                }
            }
        }
}

TEST(BytesDifferAt, ManyDifferences)
{
    std::vector<unsigned char> a(16 + longest), b(16 + longest);
    srand(5);
    for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<unsigned char>(rand());
            // About one byte in eight is redrawn, so a and b share long runs before each
            // difference.
            b[i] = rand() % 8 ? a[i] : static_cast<unsigned char>(rand());
        }
        for (size_t sa = 0; sa < 16; ++sa)
            for (size_t n = 0; n <= longest; ++n) {
                // Because 5 and 16 share no factor, sb takes all 16 values as sa runs through
                // 0..15 in every round.
                size_t sb = (sa * 5 + static_cast<size_t>(round)) % 16;
                ASSERT_EQ(bytes_differ_at(a.data() + sa, b.data() + sb, n), differ_slowly(a.data() + sa, b.data() + sb, n));
            }
    }
}

TEST(CountByte, EveryLengthAndOffsetOfLongRanges)
{
    std::vector<unsigned char> bytes(64 + 5000);
    srand(3);
    for (auto &b : bytes)
        b = static_cast<unsigned char>("\n\na\xff"[rand() % 4]);
    for (size_t start = 0; start < 64; ++start)
        for (size_t n = 0; start + n <= bytes.size(); n += n < 600 ? 1 : 97) {
            uint64_t slow = 0;
            for (size_t i = 0; i < n; ++i)
                slow += bytes[start + i] == '\n';
            ASSERT_EQ(count_byte(bytes.data() + start, n, '\n'), slow) << "start " << start << " length " << n;
        }
}

// Ranges that end at the last byte before an unreadable page, or begin at
// the first byte after one: a read past either end would fault.
TEST(Bytes, RangesAtPageEnds)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Four pages, with the outer two made unreadable, leave two readable pages between guards; a
    // read one byte outside them faults.
    void *map = mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *base = static_cast<char *>(map);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 3 * page, page, PROT_NONE), 0);
    char *first = base + page;     // the first readable byte
    char *end = base + 3 * page;   // just past the last one
    memset(first, 'x', 2 * page);
    for (size_t n = 0; n <= longest; ++n) {
        // One range begins at the first readable byte, and the other ends at the last one.
        for (char *p : {first, end - n}) {
            ASSERT_EQ(find_byte(p, '\n', n), nullptr) << n;
            ASSERT_EQ(find_byte_back(p, '\n', n), nullptr) << n;
            ASSERT_EQ(count_byte(reinterpret_cast<unsigned char *>(p), n, '\n'), 0u) << n;
            if (n > 0) {
                p[n - 1] = '\n';
                // Matches are planted at both ends; for n = 1 they are the same byte, so the count
                // is 1.
                p[0] = '\n';
                ASSERT_EQ(find_byte(p, '\n', n), p);
                ASSERT_EQ(find_byte_back(p, '\n', n), p + n - 1);
                ASSERT_EQ(count_byte(reinterpret_cast<unsigned char *>(p), n, '\n'), n > 1 ? 2u : 1u);
                p[n - 1] = 'x';
                p[0] = 'x';
            }
        }
        // One range at the start of the readable pages, the other at their end.
        ASSERT_EQ(bytes_differ_at(first, end - n, n), n) << n;
        ASSERT_EQ(bytes_differ_at(end - n, first, n), n) << n;
        if (n > 0) {
            // Only the last readable byte changes, so the range ending there first differs at n -
            // 1, and 'x' < 'y' orders the first range below it.
            end[-1] = 'y';
            ASSERT_EQ(bytes_differ_at(first, end - n, n), n - 1) << n;
            ASSERT_EQ(bytes_order(first, end - n, n), -1) << n;
            end[-1] = 'x';
        }
    }
    ASSERT_EQ(munmap(map, 4 * page), 0);
}

} // namespace
