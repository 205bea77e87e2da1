// Writing a whole piece of output, however the descriptor takes it.
#pragma once
#include <cstddef>

// Writes all count bytes, going on after short writes; false with the
// error number of the write that failed (EIO for one that wrote nothing).
[[nodiscard]] bool write_full(int fd, const void *bytes, size_t count);
