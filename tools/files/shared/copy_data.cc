// Copying the bytes of one open file into another (see copy_data.h).
#include "tools/files/shared/copy_data.h"

#include "common/copy.h"

#include <cstddef>
#include <cstdint>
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

copy_result copy_data(int in, int out, const struct stat *source)
{
    char buf[buffer_size];
    // out's type is not looked at: into a file at its start sendfile is as
    // quick as any way.
    byte_copy c = start_copy(in, source ? source->st_mode : 0, out, 0, buf, sizeof buf);
    // Room for what the status record says is left of a large regular
    // source; a record that is wrong costs nothing but the hint, and what
    // the copy does not fill is given back.  A source with holes gets none:
    // where the copy keeps them, the room would fill them.
    bool large = source && S_ISREG(source->st_mode) && source->st_size >= static_cast<off_t>(reserve_least) &&
                 source->st_blocks * 512 >= source->st_size;
    off_t read_at = large ? lseek(in, 0, SEEK_CUR) : -1;
    if (read_at >= 0 && read_at < source->st_size)
        reserve_room(c, static_cast<uint64_t>(source->st_size - read_at));
    copy_span(c, UINT64_MAX);
    give_back_room(c);
    return result_of(c);
}
