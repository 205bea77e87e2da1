// Copying the bytes of one open file into another (see copy_data.h).
#include "tools/files/shared/copy_data.h"

#include "common/output.h"

#include <cstddef>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {
constexpr size_t buffer_size = 65536;
// The most that one sendfile call is asked to move.
constexpr size_t sendfile_chunk = size_t{1} << 30;
} // namespace

copy_result copy_data(int in, int out, bool regular)
{
    // sendfile moves from the file offset and advances it, so that the
    // loop below goes on right after it when it stops short or fails.
    if (regular)
        while (sendfile(out, in, nullptr, sendfile_chunk) > 0) {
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
