// Decimal and octal number text, and numbers read from text.
#include "common/numtext.h"

#include <climits>
#include <cstring>

// v / 10 as a multiplication and a shift, exact for every 64-bit value: a
// build for size would otherwise divide, many times slower, and numbers
// are most of what a listing prints.
static inline uint64_t tenth(uint64_t v)
{
    // The constant is 2^67/10 rounded up, so the product shifted right by 67 is the quotient: for
    // v = 25 it gives 2.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(v) * 0xcccccccccccccccdu) >> 67);
}

int64_t utoa_dec(char *buf, uint64_t v)
{
    // Count the digits by taking tenths until below 10. v = 0 counts 1 and prints "0"; v = 305
    // goes 305, 30, 3 and counts 3.
    int64_t count = 1;
    for (uint64_t c = v; c >= 10; c = tenth(c))
        ++count;
    if (!buf)
        return count;
    // Fill from the last digit back, each digit being v minus ten times its tenth: 305 gives '5'
    // at buf[2], '0' at buf[1], '3' at buf[0].
    for (int64_t i = count - 1; i >= 0; --i) {
        uint64_t q = tenth(v);
        buf[i] = static_cast<char>('0' + (v - q * 10));
        v = q;
    }
    return count;
}

uint32_t utoa_padded(char *buf, uint64_t v, uint32_t width)
{
    // For v = 42 and width 5 the field is 5 bytes, three blanks then "42". A number as long as the
    // width or longer gets no blanks.
    uint32_t count = static_cast<uint32_t>(utoa_dec(nullptr, v));
    if (!buf)
        return count > width ? count : width;
    if (count >= width) {
        utoa_dec(buf, v);
        return count;
    }
    memset(buf, ' ', width - count);
    utoa_dec(buf + (width - count), v);
    return width;
}

int64_t utoa_oct(char *buf, uint64_t v)
{
    int64_t count = 1;
    // Each octal digit holds 3 bits, so v = 8 counts 2 and prints "10".
    for (uint64_t c = v; c > 7; c >>= 3)
        ++count;
    if (!buf)
        return count;
    for (int64_t i = count - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + (v & 7));
        v >>= 3;
    }
    return count;
}

bool parse_decimal(const char *text, uint64_t max, uint64_t &value)
{
    value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        auto digit = static_cast<uint64_t>(*text - '0');
        // This is value * 10 + digit <= max, tested without overflow. With max 255 and value 25,
        // digit 5 passes (250 / 10 = 25) and digit 6 fails (249 / 10 = 24).
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

int atoi_sat(const char *s)
{
    // These are the C locale's blanks: space and '\t' through '\r'.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Digits stop adding once v passes INT_MAX + 1, so the long long can't overflow; the rest
        // are still read. INT_MAX + 1 is kept so that "-2147483648" gives INT_MIN exactly.
        if (v <= static_cast<long long>(INT_MAX) + 1)
            v = v * 10 + (*s - '0');
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}
