// Telling the bytes that a terminal shows as text from those that drive
// it: control bytes, and bytes that are not UTF-8 of a printable character.
#pragma once
#include <cstddef>

// What starts at p[0..n) (n > 0): the length of a printable character, 1
// for ASCII 0x20 to 0x7e, 2 to 4 for UTF-8 of a character that is neither a
// C1 control (U+0080 to U+009F) nor a surrogate; 0 when p[0] is a control
// byte, DEL, or does not begin such a character (overlong forms and code
// points beyond U+10FFFF included); -1 when the n bytes are all there is of
// the start of one, cut short.
[[nodiscard]] int printable_length(const unsigned char *p, size_t n);
