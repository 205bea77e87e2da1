// Standard output of the process tools: a write that falls short is a
// failure that the tool reports and ends with.
#pragma once
#include <cstddef>

// Writes the n bytes to descriptor 1 in full (common/output.h); false when
// they could not all go out.
[[nodiscard]] bool write_out(const char *s, size_t n);
[[nodiscard]] bool write_out_str(const char *s);

// Writes prefix and "write error" on standard error; returns 1, the
// status that follows.
int report_write_error(const char *prefix);
