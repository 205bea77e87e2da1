// Writes that finish what a short count left, and the line that reports a
// failed read or write of a text tool.
#pragma once
#include "common/errout.h"

#include <cerrno>
#include <cstddef>
#include <string_view>

// The texts of the errors that reading or writing a stream can meet.
inline constexpr errno_text io_errno_table[] = {
    err_eio,
    err_enxio,
    err_enomem,
    err_eisdir,
    err_enospc,
    {EDQUOT, "no space left on device/quota exceeded"},
    {EFBIG, "file too large"},
    {EPIPE, "broken pipe"},
    {EBADF, "bad file descriptor"},
};

// Writes all n bytes to fd, going on after a short count; false when a
// write fails, with errno set (EIO for a write that moved nothing).
[[nodiscard]] bool write_full(int fd, const void *bytes, size_t n);

// write_full, or else report_io_error(tool, null) and exit status 1: for
// the tools whose run can't go on once their output is lost.
void write_or_die(std::string_view tool, int fd, const void *bytes, size_t n);

// tool, ": ", then name and ": " when name is not null, the text of the
// io table for the current errno, "\n".  errno is taken first.
void report_io_error(std::string_view tool, const char *name);

// ob_write to the standard-output writer (common/outbuf.h), or else
// report_io_error(tool, null) and exit status 1.  A piece as large as the
// buffer goes straight out, after what is held.
void ob_write_or_die(std::string_view tool, const char *bytes, size_t n);

// ob_flush of the standard-output writer, or the same end as above.
void ob_flush_or_die(std::string_view tool);
