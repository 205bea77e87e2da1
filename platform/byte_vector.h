// Sixteen bytes at once, in the vector registers of either machine (SSE2,
// NEON), for the routines that look at every byte of large inputs; a lane
// of a comparison holds all ones where it holds.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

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
#elif defined(__aarch64__)
    // Each lane keeps its own bit; the eight lanes of each half add up to a byte.
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t bits = vandq_u8(reinterpret_cast<uint8x16_t>(holds), weights);
    return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
#else
    // Bit 7 of each byte of a word, gathered into its top byte in order.
    uint64_t words[2];
    memcpy(words, &holds, sizeof words);
    uint64_t low = ((words[0] & 0x8080808080808080u) >> 7) * 0x0102040810204080u >> 56;
    uint64_t high = ((words[1] & 0x8080808080808080u) >> 7) * 0x0102040810204080u >> 56;
    return static_cast<unsigned>(low | high << 8);
#endif
}

// Whether any lane of a comparison's result holds.
[[gnu::always_inline]] inline bool any_lane(byte_vector holds)
{
#if defined(__aarch64__)
    return vmaxvq_u8(reinterpret_cast<uint8x16_t>(holds)) != 0;
#else
    return lane_bits(holds) != 0;
#endif
}
