// Copying the bytes of one open file into another (see copy_data.h).
#include "common/copy_data.h"

#include "common/copy.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr size_t buffer_size = 65536;

static copy_result result_of(const byte_copy &c)
{
    if (c.fault == copy_fault::read)
        return copy_result::read_failed;
    if (c.fault == copy_fault::write)
        return copy_result::write_failed;
    return copy_result::done;
}

bool has_holes(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_blocks * 512 < st.st_size;
}

// out takes a source's holes as holes when it is a regular file written at
// its offset (not appended to) with nothing there or past it that a hole
// would leave.
static bool keeps_holes(int out, const struct stat &source)
{
    if (!has_holes(source))
        return false;
    int flags = fcntl(out, F_GETFL);
    off_t at = lseek(out, 0, SEEK_CUR);
    struct stat st;
    return flags >= 0 && !(flags & O_APPEND) && at >= 0 && fstat(out, &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_size <= at;
}

// Each data extent of in from its offset on, at its place in out: out
// moves over a hole without writing it, and is given in's size at the end.
// from and to are where in and out stand in step.  Where the file system
// can't say where the data lies, the rest goes whole.
static copy_result copy_extents(byte_copy &c)
{
    off_t from = lseek(c.in, 0, SEEK_CUR);
    off_t to = lseek(c.out, 0, SEEK_CUR);
    if (from < 0 || to < 0) {
        copy_span(c, UINT64_MAX);
        return result_of(c);
    }
    for (;;) {
        // Both searches move in's offset; it is set where the copy goes on.
        off_t data = lseek(c.in, from, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // nothing but a hole left, up to in's end
        off_t hole = data < 0 ? -1 : lseek(c.in, data, SEEK_HOLE);
        off_t out_data = to + (data - from);
        if (hole < 0 || lseek(c.in, data, SEEK_SET) != data || lseek(c.out, out_data, SEEK_SET) != out_data) {
            if (lseek(c.in, from, SEEK_SET) != from || lseek(c.out, to, SEEK_SET) != to)
                return copy_result::read_failed;
            copy_span(c, UINT64_MAX);
            return result_of(c);
        }
        uint64_t length = static_cast<uint64_t>(hole - data);
        uint64_t moved = copy_span(c, length);
        if (c.fault != copy_fault::none)
            return result_of(c);
        from = data + static_cast<off_t>(moved);
        to = out_data + static_cast<off_t>(moved);
        if (moved < length)
            return copy_result::done; // in ended early: it shrank meanwhile
    }
    // A hole at the end is the size alone; out is only ever made longer.
    off_t end = lseek(c.in, 0, SEEK_END);
    if (end <= from)
        return copy_result::done;
    off_t size = to + (end - from);
    struct stat now;
    if (fstat(c.out, &now) != 0)
        return copy_result::write_failed;
    if (now.st_size < size && (ftruncate(c.out, size) != 0 || lseek(c.out, size, SEEK_SET) != size))
        return copy_result::write_failed;
    return copy_result::done;
}

copy_result copy_data(int in, int out, const struct stat *source)
{
    char buf[buffer_size];
    byte_copy c = start_copy(in, source ? source->st_mode : 0, out, buf, sizeof buf);
    if (source && keeps_holes(out, *source))
        return copy_extents(c);
    // Room for what the status record says is left of a large regular
    // source; a record that is wrong costs nothing but the hint, and what
    // the copy does not fill is given back.
    bool large = source && S_ISREG(source->st_mode) && source->st_size >= static_cast<off_t>(reserve_least);
    off_t read_at = large ? lseek(in, 0, SEEK_CUR) : -1;
    uint64_t expected = 0;
    if (read_at >= 0 && read_at < source->st_size)
        expected = static_cast<uint64_t>(source->st_size - read_at);
    copy_into_room(c, expected, UINT64_MAX);
    return result_of(c);
}
