// Decimal and octal number text, and numbers read from text.
#pragma once
#include <cstdint>
#include <sys/types.h>

// Digits of v, most significant first, into buf (nothing when buf is null);
// returns the digit count.  No terminator is written.
int64_t utoa_dec(char *buf, uint64_t v);
// v right-aligned in a field of at least width bytes, blanks in front.
uint32_t utoa_padded(char *buf, uint64_t v, uint32_t width);
int64_t utoa_oct(char *buf, uint64_t v);

// The decimal digits of text as a number of at most max: false for any
// other character or a larger value (value then holds what was read up to
// there).  A text without digits is 0.
[[nodiscard]] bool parse_decimal(const char *text, uint64_t max, uint64_t &value);

// atoi without undefined behaviour: blanks, a sign, the leading digits;
// 0 without digits; values beyond int saturate.
int atoi_sat(const char *s);
