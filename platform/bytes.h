// Byte searches, comparisons and counts in place of the system library's:
// the device's C library compares (memcmp) and searches backward (memrchr)
// a byte at a time, and cmp, tail, uniq, uudecode and ls spend their time in
// these.  Sixteen bytes at a time on either machine; no byte outside the
// range given is read, at any alignment or length.
#pragma once
#include <cstddef>
#include <cstdint>

// The first byte equal to c of the n bytes at p, or null (memchr).
const char *find_byte(const char *p, char c, size_t n);

// The last byte equal to c of the n bytes at p, or null (memrchr).
const char *find_byte_back(const char *p, char c, size_t n);

// The offset of the first byte at which the n bytes at a and b differ; n
// when they are all the same.
size_t bytes_differ_at(const void *a, const void *b, size_t n);

// -1, 0 or 1 as the n bytes at a, taken as unsigned, sort before, with or
// after those at b (memcmp).
int bytes_order(const void *a, const void *b, size_t n);

// How many of the n bytes at p equal v.
uint64_t count_byte(const unsigned char *p, size_t n, unsigned v);
