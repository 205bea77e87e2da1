// A directory's names read whole, and paths that grow a level at a time:
// what a walk of a tree keeps on the heap, so that no depth of tree costs
// stack and no directory needs its descriptor while the levels below it
// are walked.
#pragma once
#include <cstddef>

// A heap buffer that grows; empty ({}) at first, freed by the owner.
struct grow_buf {
    char *bytes;
    size_t used;
    size_t room;
};

// Appends n bytes; false (errno ENOMEM) when there is no room to grow.
[[nodiscard]] bool buf_add(grow_buf &b, const char *bytes, size_t n);

// Appends sep and name to the path in b, keeping a terminator behind the
// text; on failure (errno ENOMEM) the path is as it was.
[[nodiscard]] bool path_push(grow_buf &b, const char *sep, const char *name);

// Cuts the path in b back to len bytes.
void path_cut(grow_buf &b, size_t len);

// The names in the directory open on fd, "." and ".." left out, one after
// another, each behind a byte that says whether the listing calls it a
// directory (DT_UNKNOWN when it can't tell) and with its terminator.
// false (errno set) when the listing failed part-way; the names read
// until then are kept.
[[nodiscard]] bool read_names(int fd, grow_buf &names);

// The name that starts after the type byte at at, in names as read_names
// left them, with that byte in type when asked; at moves on to the next.
const char *take_name(const grow_buf &names, size_t &at, unsigned char *type = nullptr);
