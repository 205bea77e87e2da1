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
        // A negative count keeps the errno of the call that failed.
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
    // Each piece is written separately, so other writers to standard error may fall between them.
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

int report_stdout_error(std::string_view tool)
{
    report_lost_output({tool, ": write error: ", errno_message(io_errno_table, errno)});
    return 1;
}

bool write_out(const void *bytes, size_t count)
{
    return write_full(1, bytes, count);
}

bool write_out(std::string_view text)
{
    return write_full(1, text.data(), text.size());
}

using lost_call = void (*)(std::string_view tool);

static void lost_write(std::string_view tool)
{
    (void)report_stdout_error(tool);
}

static void lost_io(std::string_view tool)
{
    report_io_error(tool, nullptr);
}

static void write_or(lost_call lost, std::string_view tool, int fd, const void *bytes, size_t count)
{
    if (write_full(fd, bytes, count))
        return;
    // lost reads errno from the failed write_full before exit.
    lost(tool);
    exit(1);
}

void write_out_or_die(std::string_view tool, const void *bytes, size_t count)
{
    write_or(lost_write, tool, 1, bytes, count);
}

void ob_flush_out_or_die(std::string_view tool)
{
    if (ob_flush(ob_stdout) < 0) {
        // drain leaves errno as the failed write set it, so the message names that error.
        lost_write(tool);
        exit(1);
    }
}

void ob_write_out_or_die(std::string_view tool, const char *bytes, size_t count)
{
    // A piece of at least a buffer's size flushes what is held, then goes straight out, keeping
    // order. With count 10000 and capacity 8192: flush, then one write_full.
    if (count >= ob_stdout->capacity) {
        ob_flush_out_or_die(tool);
        write_out_or_die(tool, bytes, count);
        return;
    }
    // count is below capacity here, so the cast to int32_t keeps it whole.
    if (ob_write(ob_stdout, bytes, static_cast<int32_t>(count)) < 0) {
        lost_write(tool);
        exit(1);
    }
}

void write_or_die(std::string_view tool, int fd, const void *bytes, size_t count)
{
    // The message names no file, only the tool and the error text.
    write_or(lost_io, tool, fd, bytes, count);
}
