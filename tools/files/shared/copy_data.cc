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
} // namespace

copy_result copy_data(int in, int out, bool regular)
{
    // Both calls move from the file offset and advance it, so that each
    // way goes on right after the one before when that stops short or
    // can't serve (copy_file_range wants two regular files, and may let
    // the file system copy without moving the bytes at all).
    if (regular) {
        while (copy_file_range(in, nullptr, out, nullptr, chunk, 0) > 0) {
        }
        while (sendfile(out, in, nullptr, chunk) > 0) {
        }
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
