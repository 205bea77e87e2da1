// uniq: writes one line for each run of equal adjacent lines.
#include "common/errout.h"
#include "common/numtext.h"
#include "common/output.h"
#include "platform/bytes.h"
#include "tools/text/shared/die_plain.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool count_lines;      // -c
static bool repeated_only;    // -d
static bool unique_only;      // -u
static int32_t skip_chars;    // -s
static int in_fd = 0;
static int out_fd = 1;

constexpr char usage_text[] = "usage: uniq [-c|-d|-u] [-s number_chars] [input_file [output_file]]\n";

// The input, read in large blocks: bytes [in_start, in_end) of in_buf are
// not yet taken as lines.  The buffer grows only for a line longer than it.
constexpr size_t first_in_size = 131072;
static char *in_buf;
static size_t in_size;
static size_t in_start;
static size_t in_end;
static size_t scan_from; // no newline in [in_start, scan_from)
static size_t nul_at;    // the first NUL at or after in_start, or in_end
static bool in_ended;

// The first line of the current run; it points into in_buf until the
// buffer is refilled, and then into kept_buf.
static const char *group_line;
static bool group_kept;
static size_t group_length;
static uint64_t group_count;
static char *kept_buf;
static size_t kept_size;

static char out_buf[65536];
static size_t out_pending;

// A failed read or write ends the run: what follows would be wrong or lost.
[[noreturn]] static void die_io()
{
    report_io_error("uniq", nullptr);
    exit(1);
}

static void out_flush()
{
    if (out_pending > 0)
        write_or_die("uniq", out_fd, out_buf, out_pending);
    out_pending = 0;
}

static void out_write(const char *bytes, size_t n)
{
    if (n > sizeof out_buf - out_pending) {
        out_flush();
        if (n >= sizeof out_buf) {
            write_or_die("uniq", out_fd, bytes, n);
            return;
        }
    }
    memcpy(out_buf + out_pending, bytes, n);
    out_pending += n;
}

[[nodiscard]] static size_t find_nul(size_t from)
{
    const char *p = find_byte(in_buf + from, '\0', in_end - from);
    return p ? static_cast<size_t>(p - in_buf) : in_end;
}

// Moves the untaken bytes to the front (keeping the run's line elsewhere
// first) and reads more after them.  Output so far goes out before the
// read, so that a slow input still sees each finished run at once.
static void refill()
{
    if (group_count > 0 && !group_kept) {
        if (group_length > kept_size) {
            char *grown = static_cast<char *>(realloc(kept_buf, group_length));
            if (!grown)
                die_plain("error reallocating memory.\n");
            kept_buf = grown;
            kept_size = group_length;
        }
        memcpy(kept_buf, group_line, group_length);
        group_line = kept_buf;
        group_kept = true;
    }
    if (in_start > 0) {
        memmove(in_buf, in_buf + in_start, in_end - in_start);
        in_end -= in_start;
        scan_from -= in_start;
        nul_at -= in_start;
        in_start = 0;
    }
    if (in_end == in_size) {
        char *grown = static_cast<char *>(realloc(in_buf, in_size * 2));
        if (!grown)
            die_plain("error reallocating memory.\n");
        in_buf = grown;
        in_size *= 2;
    }
    out_flush();
    ssize_t got = read(in_fd, in_buf + in_end, in_size - in_end);
    if (got < 0)
        die_io();
    if (got == 0) {
        in_ended = true;
        return;
    }
    bool nul_seen = nul_at < in_end;
    in_end += static_cast<size_t>(got);
    if (!nul_seen)
        nul_at = find_nul(nul_at);
}

// The next line, without its newline and cut at its first NUL byte (the
// rest takes no part in comparisons or output); false at the end of the
// input.  A last line without a newline still counts.
static bool next_line(const char *&line, size_t &length)
{
    for (;;) {
        const char *nl = find_byte(in_buf + scan_from, '\n', in_end - scan_from);
        size_t end;
        if (nl) {
            end = static_cast<size_t>(nl - in_buf);
        } else if (!in_ended) {
            scan_from = in_end;
            refill();
            continue;
        } else if (in_start < in_end) {
            end = in_end;
        } else {
            return false;
        }
        line = in_buf + in_start;
        length = (nul_at < end ? nul_at : end) - in_start;
        in_start = end < in_end ? end + 1 : end;
        scan_from = in_start;
        if (nul_at < in_start)
            nul_at = find_nul(in_start);
        return true;
    }
}

// How far comparisons pass over a line: skip_chars, but never past its end.
static size_t skipped(size_t length)
{
    if (skip_chars <= 0)
        return 0;
    size_t skip = static_cast<size_t>(skip_chars);
    return skip < length ? skip : length;
}

static bool same_run(const char *a, size_t a_length, const char *b, size_t b_length)
{
    size_t a_skip = skipped(a_length);
    size_t b_skip = skipped(b_length);
    return a_length - a_skip == b_length - b_skip &&
           bytes_differ_at(a + a_skip, b + b_skip, a_length - a_skip) == a_length - a_skip;
}

static void print_group(const char *line, size_t length, uint64_t run)
{
    bool selected = (repeated_only && run > 1) || (unique_only && run == 1) ||
                    (!repeated_only && !unique_only);
    if (!selected)
        return;
    if (count_lines) {
        char field[24];
        uint32_t n = utoa_padded(field, run, 7);
        field[n++] = ' ';
        out_write(field, n);
    }
    if (length < sizeof out_buf - out_pending) {
        // The common case in one step: the line and its newline fit.
        memcpy(out_buf + out_pending, line, length);
        out_buf[out_pending + length] = '\n';
        out_pending += length + 1;
        return;
    }
    out_write(line, length);
    out_write("\n", 1);
}

static bool is_regular(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Writing into the file being read would destroy it or make it grow
// without end, whichever of the two names it comes by.
static void refuse_same_file()
{
    struct stat in, out;
    if (fstat(in_fd, &in) == 0 && fstat(out_fd, &out) == 0 && S_ISREG(out.st_mode) &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        die_plain("Error: input file is output file.\n");
}

// strtol's reading, kept within the 32-bit range.
static int32_t parse_skip(const char *text)
{
    long v = strtol(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int main(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        switch (argv[i][1]) {
        case 'c': count_lines = true; break;
        case 'd': repeated_only = true; break;
        case 'u': unique_only = true; break;
        case 'f': break;
        case 's':
            if (i + 1 >= argc)
                die_plain("Missing argument for -s.\n");
            skip_chars = parse_skip(argv[++i]);
            break;
        default: die_plain(usage_text);
        }
    }
    in_buf = static_cast<char *>(malloc(first_in_size));
    if (!in_buf)
        die_plain("error allocating memory.\n");
    in_size = first_in_size;
    kept_size = 256;
    kept_buf = static_cast<char *>(malloc(kept_size));
    if (!kept_buf)
        die_plain("error allocating memory.\n");
    if (i < argc) {
        if (strcmp(argv[i], "-") != 0) {
            in_fd = open(argv[i], O_RDONLY);
            if (in_fd < 0)
                die_plain("Error: couldn't open input file.\n");
        }
        if (i + 1 < argc) {
            // An input that fails at once must not cost the output file
            // its old contents: the first block is read before it is opened.
            refill();
            out_fd = open(argv[i + 1], O_WRONLY);
            if (out_fd < 0)
                die_plain("Error: couldn't open output file.\n");
        }
    }
    refuse_same_file();
    // Truncated, so that no old bytes remain behind the new output.
    if (out_fd != 1 && is_regular(out_fd) && ftruncate(out_fd, 0) < 0)
        die_plain("Error: couldn't open output file.\n");
    const char *line;
    size_t length;
    while (next_line(line, length)) {
        if (group_count > 0 && same_run(group_line, group_length, line, length)) {
            ++group_count;
            continue;
        }
        if (group_count > 0)
            print_group(group_line, group_length, group_count);
        group_line = line;
        group_length = length;
        group_kept = false;
        group_count = 1;
    }
    if (group_count > 0)
        print_group(group_line, group_length, group_count);
    out_flush();
    if (out_fd != 1 && close(out_fd) < 0)
        die_io();
    return 0;
}
