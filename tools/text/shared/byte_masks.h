// Tests on eight bytes of text at once, for the tools that look at every
// byte.  A word holds the bytes at p to p + 7, the byte at p in its low
// bits; each test gives bit 7 of every byte of the word for which it holds,
// with no carry from one byte into the next.
#pragma once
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

// Sixteen bytes at once, in the vector registers of either machine (SSE2,
// NEON); a lane of a comparison holds all ones where it holds.
typedef unsigned char byte_vector __attribute__((vector_size(16)));

[[gnu::always_inline]] inline byte_vector load_vector(const unsigned char *p)
{
    byte_vector x;
    memcpy(&x, p, sizeof x);
    return x;
}

// Bit k of the result: lane k of a comparison's result holds.
[[gnu::always_inline]] inline unsigned lane_bits(byte_vector holds)
{
#if defined(__SSE2__)
    typedef char char_vector __attribute__((vector_size(16)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<char_vector>(holds)));
#else
    // Bit 7 of each byte of a word, gathered into its top byte in order.
    uint64_t words[2];
    memcpy(words, &holds, sizeof words);
    uint64_t low = ((words[0] & byte_high) >> 7) * 0x0102040810204080u >> 56;
    uint64_t high = ((words[1] & byte_high) >> 7) * 0x0102040810204080u >> 56;
    return static_cast<unsigned>(low | high << 8);
#endif
}

// How many of the n bytes at p equal v.
inline uint64_t count_byte(const unsigned char *p, size_t n, unsigned v)
{
    const byte_vector want = byte_vector{} + static_cast<unsigned char>(v);
    uint64_t count = 0;
    size_t i = 0;
    while (n - i >= 16) {
        // A lane counts at most 255 matches before it is added up.
        size_t left = (n - i) / 16;
        size_t steps = left < 255 ? left : 255;
        byte_vector lanes{};
        for (size_t k = 0; k < steps; ++k, i += 16)
            lanes -= reinterpret_cast<byte_vector>(load_vector(p + i) == want);
        for (unsigned k = 0; k < 16; ++k)
            count += lanes[k];
    }
    for (; i < n; ++i)
        count += p[i] == v;
    return count;
}
