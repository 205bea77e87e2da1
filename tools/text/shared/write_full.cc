// Complete writes and the line of a failed read or write (see write_full.h).
#include "tools/text/shared/write_full.h"

#include "common/outbuf.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

bool write_full(int fd, const void *bytes, size_t n)
{
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0)
            return false;
        // A write that moves nothing would otherwise repeat forever, since n never shrinks; EIO
        // gives report_io_error a text to print.
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

void report_io_error(std::string_view tool, const char *name)
{
    // errno is saved before the writes to descriptor 2 below, which may change it.
    int number = errno;
    // Diagnostics are not checked: there is nowhere left to report them.
    (void)write(2, tool.data(), tool.size());
    (void)write(2, ": ", 2);
    (void)report("", name, errno_message(io_errno_table, number));
}

// Writes straight to fd, past the standard-output writer, so bytes still held there are not
// flushed first.
void write_or_die(std::string_view tool, int fd, const void *bytes, size_t n)
{
    if (!write_full(fd, bytes, n)) {
        report_io_error(tool, nullptr);
        exit(1);
    }
}

void ob_flush_or_die(std::string_view tool)
{
    if (ob_flush(ob_stdout) < 0) {
        report_io_error(tool, nullptr);
        exit(1);
    }
}

void ob_write_or_die(std::string_view tool, const char *bytes, size_t n)
{
    // Held bytes are flushed before the direct write so the output keeps its order; with capacity
    // 4096, a 4096-byte piece skips the buffer.
    if (n >= ob_stdout->capacity) {
        ob_flush_or_die(tool);
        write_or_die(tool, 1, bytes, n);
        return;
    }
    // n is below the capacity here, so the int32_t cast keeps its value.
    if (ob_write(ob_stdout, bytes, static_cast<int32_t>(n)) < 0) {
        report_io_error(tool, nullptr);
        exit(1);
    }
}
