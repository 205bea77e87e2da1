// The byte searches, comparisons and counts (see bytes.h).  This file is
// built for speed in every build (see CMakeLists.txt).  Each routine takes
// 64 bytes a step while that many are left, then 16, and ends with the last
// 16 of the range, overlapping bytes already looked at; a range shorter
// than 16 bytes is looked at in words of 8 or byte by byte.
#include "platform/bytes.h"

#include "platform/byte_vector.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte must be the low one");

constexpr uint64_t ones = 0x0101010101010101;
constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7f;

static uint64_t load8(const unsigned char *p)
{
    uint64_t x;
    memcpy(&x, p, sizeof x);
    return x;
}

// Bit 7 of every byte of x that is 0 and of no other: no borrow runs from
// one byte into the next, so the last mark is as exact as the first.
static uint64_t zero_bytes(uint64_t x)
{
    return ~(((x & low7) + low7) | x | low7);
}

static unsigned first_of(uint64_t marks)
{
    return static_cast<unsigned>(__builtin_ctzll(marks)) >> 3;
}

static unsigned last_of(uint64_t marks)
{
    return static_cast<unsigned>(63 - __builtin_clzll(marks)) >> 3;
}

// Bit k of the result: lane k of the 64 lanes of four results holds.
static uint64_t lane_bits64(byte_vector a, byte_vector b, byte_vector c, byte_vector d)
{
    return lane_bits(a) | static_cast<uint64_t>(lane_bits(b)) << 16 | static_cast<uint64_t>(lane_bits(c)) << 32 |
           static_cast<uint64_t>(lane_bits(d)) << 48;
}

static byte_vector equal(byte_vector a, byte_vector b)
{
    return reinterpret_cast<byte_vector>(a == b);
}

static byte_vector unequal(byte_vector a, byte_vector b)
{
    return reinterpret_cast<byte_vector>(a != b);
}

static const unsigned char *bytes_of(const void *p)
{
    return static_cast<const unsigned char *>(p);
}

const char *find_byte(const char *s, char c, size_t n)
{
    const unsigned char *p = bytes_of(s);
    unsigned char v = static_cast<unsigned char>(c);
    if (n < 16) {
        if (n < 8) {
            for (size_t i = 0; i < n; ++i)
                if (p[i] == v)
                    return s + i;
            return nullptr;
        }
        uint64_t marks = zero_bytes(load8(p) ^ ones * v);
        if (marks)
            return s + first_of(marks);
        marks = zero_bytes(load8(p + n - 8) ^ ones * v);
        return marks ? s + n - 8 + first_of(marks) : nullptr;
    }
    const byte_vector want = byte_vector{} + v;
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        byte_vector e0 = equal(load_vector(p + i), want);
        byte_vector e1 = equal(load_vector(p + i + 16), want);
        byte_vector e2 = equal(load_vector(p + i + 32), want);
        byte_vector e3 = equal(load_vector(p + i + 48), want);
        if (any_lane(e0 | e1 | e2 | e3))
            return s + i + __builtin_ctzll(lane_bits64(e0, e1, e2, e3));
    }
    for (; n - i >= 16; i += 16) {
        unsigned bits = lane_bits(equal(load_vector(p + i), want));
        if (bits)
            return s + i + __builtin_ctz(bits);
    }
    if (i < n) {
        // Of the last 16 bytes, those before i were looked at already.
        unsigned bits = lane_bits(equal(load_vector(p + n - 16), want)) >> (16 - (n - i));
        if (bits)
            return s + i + __builtin_ctz(bits);
    }
    return nullptr;
}

const char *find_byte_back(const char *s, char c, size_t n)
{
    const unsigned char *p = bytes_of(s);
    unsigned char v = static_cast<unsigned char>(c);
    if (n < 16) {
        if (n < 8) {
            while (n-- > 0)
                if (p[n] == v)
                    return s + n;
            return nullptr;
        }
        uint64_t marks = zero_bytes(load8(p + n - 8) ^ ones * v);
        if (marks)
            return s + n - 8 + last_of(marks);
        marks = zero_bytes(load8(p) ^ ones * v);
        return marks ? s + last_of(marks) : nullptr;
    }
    const byte_vector want = byte_vector{} + v;
    size_t end = n;
    for (; end >= 64; end -= 64) {
        const unsigned char *q = p + end - 64;
        byte_vector e0 = equal(load_vector(q), want);
        byte_vector e1 = equal(load_vector(q + 16), want);
        byte_vector e2 = equal(load_vector(q + 32), want);
        byte_vector e3 = equal(load_vector(q + 48), want);
        if (any_lane(e0 | e1 | e2 | e3))
            return s + end - 64 + (63 - __builtin_clzll(lane_bits64(e0, e1, e2, e3)));
    }
    for (; end >= 16; end -= 16) {
        unsigned bits = lane_bits(equal(load_vector(p + end - 16), want));
        if (bits)
            return s + end - 16 + (31 - __builtin_clz(bits));
    }
    if (end > 0) {
        // Of the first 16 bytes, those from end on were looked at already.
        unsigned bits = lane_bits(equal(load_vector(p), want)) & ((1u << end) - 1);
        if (bits)
            return s + (31 - __builtin_clz(bits));
    }
    return nullptr;
}

size_t bytes_differ_at(const void *x, const void *y, size_t n)
{
    const unsigned char *a = bytes_of(x);
    const unsigned char *b = bytes_of(y);
    if (n < 16) {
        if (n < 8) {
            size_t i = 0;
            while (i < n && a[i] == b[i])
                ++i;
            return i;
        }
        uint64_t marks = load8(a) ^ load8(b);
        if (marks)
            return __builtin_ctzll(marks) >> 3;
        marks = load8(a + n - 8) ^ load8(b + n - 8);
        return marks ? n - 8 + (__builtin_ctzll(marks) >> 3) : n;
    }
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        byte_vector d0 = unequal(load_vector(a + i), load_vector(b + i));
        byte_vector d1 = unequal(load_vector(a + i + 16), load_vector(b + i + 16));
        byte_vector d2 = unequal(load_vector(a + i + 32), load_vector(b + i + 32));
        byte_vector d3 = unequal(load_vector(a + i + 48), load_vector(b + i + 48));
        if (any_lane(d0 | d1 | d2 | d3))
            return i + __builtin_ctzll(lane_bits64(d0, d1, d2, d3));
    }
    for (; n - i >= 16; i += 16) {
        unsigned bits = lane_bits(unequal(load_vector(a + i), load_vector(b + i)));
        if (bits)
            return i + __builtin_ctz(bits);
    }
    if (i < n) {
        unsigned bits = lane_bits(unequal(load_vector(a + n - 16), load_vector(b + n - 16))) >> (16 - (n - i));
        if (bits)
            return i + __builtin_ctz(bits);
    }
    return n;
}

int bytes_order(const void *a, const void *b, size_t n)
{
    size_t at = bytes_differ_at(a, b, n);
    if (at == n)
        return 0;
    return bytes_of(a)[at] < bytes_of(b)[at] ? -1 : 1;
}

uint64_t count_byte(const unsigned char *p, size_t n, unsigned v)
{
    const byte_vector want = byte_vector{} + static_cast<unsigned char>(v);
    uint64_t count = 0;
    size_t i = 0;
    while (n - i >= 64) {
        // A lane counts at most 255 matches before it is added up.
        size_t steps = (n - i) / 64 < 255 ? (n - i) / 64 : 255;
        byte_vector l0{}, l1{}, l2{}, l3{};
        for (size_t k = 0; k < steps; ++k, i += 64) {
            l0 -= equal(load_vector(p + i), want);
            l1 -= equal(load_vector(p + i + 16), want);
            l2 -= equal(load_vector(p + i + 32), want);
            l3 -= equal(load_vector(p + i + 48), want);
        }
        for (unsigned k = 0; k < 16; ++k)
            count += static_cast<unsigned>(l0[k]) + l1[k] + l2[k] + l3[k];
    }
    byte_vector lanes{};
    for (; n - i >= 16; i += 16)
        lanes -= equal(load_vector(p + i), want);
    for (unsigned k = 0; k < 16; ++k)
        count += lanes[k];
    for (; i < n; ++i)
        count += p[i] == v;
    return count;
}
