// Unlinking many files of one directory at once.
#pragma once

#include <cstddef>

// Unlinks each of count names in the directory open on dir (as
// unlinkat(dir, name, 0): a link is removed, never followed), a few at a
// time side by side, and puts each one's result in results: 0 when it
// went, its errno when it did not.  When no thread can be had the calling
// one unlinks them all.
void unlink_many(int dir, const char *const *names, int *results, size_t count);
