// Tests on eight bytes of text at once, for the tools that look at every
// byte.  A word holds the bytes at p to p + 7, the byte at p in its low
// bits; each test gives bit 7 of every byte of the word for which it holds,
// with no carry from one byte into the next.  The forms of sixteen bytes,
// and the count of a byte, come along from platform/.
#pragma once
#include "platform/byte_vector.h"
#include "platform/bytes.h"

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte must be the low one");

inline constexpr uint64_t byte_ones = 0x0101010101010101;
inline constexpr uint64_t byte_high = 0x8080808080808080;
inline constexpr uint64_t byte_low = 0x7f7f7f7f7f7f7f7f;

[[gnu::always_inline]] inline uint64_t load_word(const unsigned char *p)
{
    uint64_t x;
    memcpy(&x, p, 8);
    return x;
}

// Bytes equal to v, a value below 0x80.
[[gnu::always_inline]] constexpr uint64_t bytes_equal(uint64_t x, unsigned v)
{
    uint64_t z = (x & byte_low) ^ (byte_ones * v);
    return ~((z + byte_low) | z) & ~x & byte_high;
}

// Bytes below v, a value from 1 to 0x80.
[[gnu::always_inline]] constexpr uint64_t bytes_below(uint64_t x, unsigned v)
{
    return ~((x & byte_low) + byte_ones * (0x80 - v)) & ~x & byte_high;
}

// Bytes of 0x80 and above.
[[gnu::always_inline]] constexpr uint64_t bytes_high(uint64_t x)
{
    return x & byte_high;
}

// The number of bytes marked in a mask.
[[gnu::always_inline]] constexpr unsigned count_marked(uint64_t mask)
{
    return static_cast<unsigned>(((mask >> 7) * byte_ones) >> 56);
}

// The position (0 to 7) of the first byte marked in a mask that is not 0.
[[gnu::always_inline]] inline unsigned first_marked(uint64_t mask)
{
    return static_cast<unsigned>(__builtin_ctzll(mask)) >> 3;
}
