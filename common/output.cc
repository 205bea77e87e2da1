// Writing output in full, and the line of lost output (see output.h).
#include "common/output.h"

#include "common/outbuf.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

bool write_full(int fd, const void *bytes, size_t count, write_call put)
{
    if (!put)
        put = write;
    const char *at = static_cast<const char *>(bytes);
    while (count > 0) {
        ssize_t n = put(fd, at, count);
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // nothing moved, and nothing said why
            return false;
        }
        at += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

void report_lost_output(std::initializer_list<std::string_view> pieces)
{
    for (std::string_view piece : pieces)
        (void)write(2, piece.data(), piece.size());
    (void)write(2, "\n", 1);
}

void report_io_error(std::string_view tool, const char *name)
{
    const char *text = errno_message(io_errno_table, errno);
    if (name)
        report_lost_output({tool, ": ", name, ": ", text});
    else
        report_lost_output({tool, ": ", text});
}

void write_or_die(std::string_view tool, int fd, const void *bytes, size_t count)
{
    if (write_full(fd, bytes, count))
        return;
    report_io_error(tool, nullptr);
    exit(1);
}

void ob_flush_or_die(std::string_view tool)
{
    if (ob_flush(ob_stdout) < 0) {
        report_io_error(tool, nullptr);
        exit(1);
    }
}

void ob_write_or_die(std::string_view tool, const char *bytes, size_t count)
{
    if (count >= ob_stdout->capacity) {
        ob_flush_or_die(tool);
        write_or_die(tool, 1, bytes, count);
        return;
    }
    if (ob_write(ob_stdout, bytes, static_cast<int32_t>(count)) < 0) {
        report_io_error(tool, nullptr);
        exit(1);
    }
}
