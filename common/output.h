// Writing output in full, and the one line that says when it could not be.
#pragma once
#include "common/errout.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <sys/types.h>

using write_call = ssize_t (*)(int, const void *, size_t);

// Writes all count bytes through put (write(2) unless a test stands in),
// going on after short counts; false with the error number of the write
// that failed, EIO for one that moved nothing.
[[nodiscard]] bool write_full(int fd, const void *bytes, size_t count, write_call put = nullptr);

// The line that tells the user some output (or input) was lost, in the
// words of the tool: the pieces in order on standard error, then "\n".  The
// pieces are evaluated before anything is written, so an error number's text
// among them is the one of the failure.  Unchecked: there is nowhere left to
// report a failure of standard error.
void report_lost_output(std::initializer_list<std::string_view> pieces);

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

// tool, ": ", then name and ": " when name is not null, the io table's text
// for the current errno, "\n".
void report_io_error(std::string_view tool, const char *name);

// Standard output that could not be written, said one way by every tool
// whose rules give it no text of its own: tool, ": write error: ", the io
// table's text for the current errno, "\n".  Returns 1, the status that
// follows.
int report_stdout_error(std::string_view tool);

// write_full to standard output.
[[nodiscard]] bool write_out(const void *bytes, size_t count);
[[nodiscard]] bool write_out(std::string_view text);

// write_out, or else report_stdout_error(tool) and exit status 1: for the
// tools whose run can't go on once their output is lost.
void write_out_or_die(std::string_view tool, const void *bytes, size_t count);

// ob_write to the standard-output writer (common/outbuf.h), or else the
// same end as write_out_or_die.  A piece as large as the buffer goes
// straight out, after what is held.
void ob_write_out_or_die(std::string_view tool, const char *bytes, size_t count);

// ob_flush of the standard-output writer, or the same end as above.
void ob_flush_out_or_die(std::string_view tool);

// write_full to fd, or else report_io_error(tool, null) and exit status 1:
// for uniq, whose output may be a file named on its command line.
void write_or_die(std::string_view tool, int fd, const void *bytes, size_t count);
