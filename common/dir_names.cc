// A directory's names read whole, and growing paths (see dir_names.h).
#include "common/dir_names.h"

#include "common/dir_entries.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Room starts at 256 and doubles until the bytes fit: with 250 used of 256 and n 300, 512 leaves
// 262, so room becomes 1024.
bool buf_add(grow_buf &b, const char *bytes, size_t n)
{
    if (n == 0)
        return true; // also before the first bytes, when there is no buffer yet
    if (b.room - b.used < n) {
        size_t room = b.room ? b.room : 256;
        while (room - b.used < n)
            room *= 2;
        char *grown = static_cast<char *>(realloc(b.bytes, room));
        // realloc leaves the old block in place on failure, so b still holds what it held.
        if (!grown) {
            errno = ENOMEM;
            return false;
        }
        b.bytes = grown;
        b.room = room;
    }
    memcpy(b.bytes + b.used, bytes, n);
    b.used += n;
    return true;
}

bool path_push(grow_buf &b, const char *sep, const char *name)
{
    size_t was = b.used;
    if (buf_add(b, sep, strlen(sep)) && buf_add(b, name, strlen(name) + 1)) {
        --b.used; // the terminator stays behind the text
        return true;
    }
    // A failing add may have overwritten the old terminator with part of sep, so it is written
    // again at the old end.
    b.used = was;
    if (b.bytes)
        b.bytes[was] = '\0';
    return false;
}

void path_cut(grow_buf &b, size_t len)
{
    // Needs a buffer already made, with len inside it.
    b.used = len;
    b.bytes[len] = '\0';
}

bool read_names(int fd, grow_buf &names)
{
    alignas(8) unsigned char records[32768];
    dir_reader reader = {fd, records, sizeof records, 0, 0};
    dir_entry entry;
    int more;
    while ((more = next_dir_entry(reader, entry)) > 0) {
        const char *name = entry.name;
        if (is_dot_entry(name))
            continue;
        char type = static_cast<char>(entry.type);
        if (!buf_add(names, &type, 1) || !buf_add(names, name, strlen(name) + 1))
            return false;
    }
    return more == 0;
}

const char *take_name(const grow_buf &names, size_t &at, unsigned char *type)
{
    if (type)
        *type = static_cast<unsigned char>(names.bytes[at]);
    const char *name = names.bytes + at + 1;
    // The step passes the type byte and the terminator too: a name "ab" at 0 leaves at at 4.
    at += strlen(name) + 2;
    return name;
}
