// Mode expressions, octal or symbolic in the manner of chmod.
#pragma once
#include <cstdint>

// new mode = (old & keep_mask) | set_bits
struct mode_change {
    uint32_t keep_mask;
    uint32_t set_bits;
};

// Parses text into change; returns null, or the message for a malformed
// expression ("[augo] expected", "{+|-|=} expected", "[rwxst] expected"),
// which the caller ends the run with through its own fatal routine.
[[nodiscard]] const char *parse_mode(const char *text, mode_change &change);

inline uint32_t apply_change(const mode_change &change, uint32_t old_mode)
{
    return (old_mode & change.keep_mask) | change.set_bits;
}
