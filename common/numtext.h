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

// atoi without undefined behaviour: blanks, a sign, the leading digits;
// 0 without digits; values beyond int saturate.
int atoi_sat(const char *s);
