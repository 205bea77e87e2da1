// Writing a whole piece of output, however the descriptor takes it.
#pragma once
#include <cstddef>
#include <string_view>

// Writes all count bytes, going on after short writes; false with the
// error number of the write that failed (EIO for one that wrote nothing).
[[nodiscard]] bool write_full(int fd, const void *bytes, size_t count);

// write_full, or else prefix, "write error: ", the error text and "\n" on
// standard error and exit status 1: for output that is worthless in part.
void write_or_die(std::string_view prefix, int fd, const void *bytes, size_t count);
