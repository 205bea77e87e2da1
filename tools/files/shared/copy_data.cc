// Copying the bytes of one open file into another (see copy_data.h).
#include "tools/files/shared/copy_data.h"

#include "common/output.h"

#include <cstddef>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {
constexpr size_t buffer_size = 65536;
// The most that one call of the kernel's copy is asked to move.
constexpr size_t chunk = size_t{1} << 30;

// Moves through call until it gives 0 or fails; true when it moved bytes
// and then gave 0, which is the source's end.  A first call that moves
// nothing may mean that the call can't serve these files (the files of
// /proc and /sys say they are empty), so the next way has to look again.
template <typename Call> bool reached_end(Call call)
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
} // namespace

copy_result copy_data(int in, int out, bool regular)
{
    // Both calls move from the file offset and advance it, so that each
    // way goes on right after the one before when that stops short or
    // can't serve (copy_file_range wants two regular files, and may let
    // the file system copy without moving the bytes at all).
    if (regular) {
        if (reached_end([=] { return copy_file_range(in, nullptr, out, nullptr, chunk, 0); }))
            return copy_result::done;
        if (reached_end([=] { return sendfile(out, in, nullptr, chunk); }))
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
