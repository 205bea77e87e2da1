// Routines on NUL-terminated strings: copying, searching, whole lines.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies src without its NUL (only counts when dst is null).
int32_t copy_str_ret_len(char *dst, const char *src);
// Copies src with its NUL; returns the bytes before the NUL, for chaining.
int32_t strcpy_len(char *dst, const char *src);

// Offset of the last byte of text equal to c, or of the terminator.
int32_t last_index_of(const char *text, char c);

// The length of path without its trailing slashes, but for a first byte
// ("/" stays "/").
size_t without_trailing_slashes(const char *path);

// The text after path's last '/' ("" when path ends in one), or all of
// path when it has none.
const char *last_name(const char *path);

// The name a program was called by: argument zero after its last '/' (""
// for a null argument zero, which a caller may hand over).
const char *command_name(const char *arg0);

// Replaces the NUL of s by "\n" and writes the line to standard output in
// full; false with errno when it could not all go out.
[[nodiscard]] bool put_line(char *s);
