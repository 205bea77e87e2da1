// Decimal and octal number text, string copying and whole lines.
#pragma once
#include <cstdint>
#include <sys/types.h>

// Digits of v, most significant first, into buf (nothing when buf is null);
// returns the digit count.  No terminator is written.
int64_t utoa_dec(char *buf, uint64_t v);
// v right-aligned in a field of at least width bytes, blanks in front.
uint32_t utoa_padded(char *buf, uint64_t v, uint32_t width);
int64_t utoa_oct(char *buf, uint64_t v);

// Copies src without its NUL (only counts when dst is null).
int32_t copy_str_ret_len(char *dst, const char *src);
// Copies src with its NUL; returns the bytes before the NUL, for chaining.
int32_t strcpy_len(char *dst, const char *src);

// Replaces the NUL of s by "\n" and writes the line to standard output in one call.
ssize_t put_line(char *s);

// atoi without undefined behaviour: blanks, a sign, the leading digits;
// 0 without digits; values beyond int saturate.
int atoi_sat(const char *s);
