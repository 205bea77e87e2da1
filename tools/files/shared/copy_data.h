// Copying the bytes of one open file into another, to the source's end.
#pragma once

enum class copy_result { done, read_failed, write_failed };

// Copies from in's offset to its very end into out, whatever sizes the
// status record claims (files of /proc and /sys say 0 or a page): a
// regular source through sendfile, the rest (and what sendfile leaves)
// through reads and complete writes.  errno tells why it failed.
[[nodiscard]] copy_result copy_data(int in, int out, bool regular);
