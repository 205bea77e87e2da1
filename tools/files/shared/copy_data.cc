// Copying the bytes of one open file into another (see copy_data.h).
#include "tools/files/shared/copy_data.h"

#include "common/fd.h"
#include "common/output.h"

#include <cstddef>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

static constexpr size_t buffer_size = 65536;

// Moves through call until it gives 0 or fails; true when it moved bytes
// and then gave 0, which is the source's end.  A first call that moves
// nothing may mean that the call can't serve these files (the files of
// /proc and /sys say they are empty), so the next way has to look again.
template <typename Call> static bool reached_end(Call call)
{
    bool moved = false;
    for (;;) {
        ssize_t n = call();
        if (n == 0)
            return moved;
        if (n < 0)
            return false;
        moved = true;
    }
}

// Room in out for what the status record says is left of in, from where
// each stands now; a record that is wrong costs nothing but the hint.  A
// source with holes gets none: where the kernel's copy keeps them, room
// set aside would fill them.
static void reserve_for(int in, int out, const struct stat &source)
{
    // Small files are let go before their offsets are asked for.
    if (source.st_size < reserve_least || source.st_blocks * 512 < source.st_size)
        return;
    off_t read_at = lseek(in, 0, SEEK_CUR);
    off_t write_at = lseek(out, 0, SEEK_CUR);
    if (read_at >= 0 && write_at >= 0 && read_at < source.st_size)
        reserve_space(out, write_at, source.st_size - read_at);
}

copy_result copy_data(int in, int out, const struct stat *source)
{
    // Both calls move from the file offset and advance it, so that each
    // way goes on right after the one before when that stops short or
    // can't serve (copy_file_range wants two regular files, and may let
    // the file system copy without moving the bytes at all).
    if (source && S_ISREG(source->st_mode)) {
        reserve_for(in, out, *source);
        if (reached_end([=] { return copy_file_range(in, nullptr, out, nullptr, kernel_copy_most, 0); }))
            return copy_result::done;
        if (reached_end([=] { return sendfile(out, in, nullptr, kernel_copy_most); }))
            return copy_result::done;
    }
    char buf[buffer_size];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0)
            return copy_result::done;
        if (n < 0)
            return copy_result::read_failed;
        if (!write_full(out, buf, static_cast<size_t>(n)))
            return copy_result::write_failed;
    }
}
