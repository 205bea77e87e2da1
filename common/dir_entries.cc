// Reading a directory's entries (see dir_entries.h).
#include "common/dir_entries.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel's record: inode (8 bytes), offset (8), length (2), type (1), name.
static constexpr size_t reclen_at = 16;
static constexpr size_t type_at = 18;
static constexpr size_t name_at = 19;

int next_dir_entry(dir_reader &r, dir_entry &e)
{
    if (r.at >= r.got) {
        r.got = syscall(SYS_getdents64, r.fd, r.bytes, r.room);
        r.at = 0;
        // Linux answers ENOENT for a directory that was removed while it
        // was open (the current directory, say): it holds nothing more,
        // "." and ".." included, which is the end of its listing.
        if (r.got < 0 && errno == ENOENT)
            r.got = 0;
        if (r.got <= 0)
            return r.got < 0 ? -1 : 0;
    }
    const unsigned char *record = r.bytes + r.at;
    uint16_t length;
    memcpy(&length, record + reclen_at, sizeof length);
    r.at += length;
    e.type = record[type_at];
    e.name = reinterpret_cast<const char *>(record + name_at);
    return 1;
}
