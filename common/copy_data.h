// Copying the bytes of one open file into another, to the source's end.
#pragma once

struct stat;

enum class copy_result { done, read_failed, write_failed };

// A regular file with fewer blocks than its size needs: one with holes.
[[nodiscard]] bool has_holes(const struct stat &st);

// Copies from in's offset to its very end into out, whatever sizes the
// status record claims (files of /proc and /sys say 0 or a page), by the
// copy of common/copy.h.  source is in's status record (null when there is
// none): its type and size.  A source with holes, going into a regular file
// that holds nothing from out's offset on, keeps them: only its data is
// written, and out is given its size at the end.  errno tells why it failed.
[[nodiscard]] copy_result copy_data(int in, int out, const struct stat *source);
