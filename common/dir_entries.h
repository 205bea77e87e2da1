// Reading a directory's entries straight from the kernel, a buffer of
// records at a time: no stream to allocate, and no extra descriptor.
#pragma once
#include <cstddef>

struct dir_reader {
    int fd;               // the directory, open for reading
    unsigned char *bytes; // room for the records, 8-byte aligned
    size_t room;
    long got; // bytes of records the last read gave
    long at;  // where the next record starts
};

struct dir_entry {
    const char *name;
    unsigned char type; // DT_DIR, DT_REG, ..., DT_UNKNOWN when the file system can't tell
};

// The next entry ("." and ".." included): 1, 0 at the end, -1 with errno
// when the listing failed.
[[nodiscard]] int next_dir_entry(dir_reader &r, dir_entry &e);

// True for "." and "..", which every listing holds and a walk of a tree
// must not enter.
[[nodiscard]] constexpr bool is_dot_entry(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
