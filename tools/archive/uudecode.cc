// uudecode: decodes begin/end text into the files that it names.
#include "common/errout.h"
#include "common/names_taken.h"
#include "common/outbuf.h"
#include "common/output.h"
#include "common/replace.h"
#include "platform/bytes.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr size_t line_size = 2048;

static const char *output_name = "";
// The decoded file while it is written: an existing regular file is
// replaced at "end" by a new one made beside it, and a failed decode keeps
// it as it was; a new file, a device or a FIFO is written in place.
static replacement output;
static bool output_open = false;

// Standard input is never read past the end of the text, so that the next
// operand, or the next reader of the same file or pipe, starts right after
// it.  A regular file is read ahead and what was not used is handed back by
// seeking; a pipe is looked at through a copy of its contents (tee) and only
// the bytes used are taken from it; anything else is read byte by byte.
enum class input_kind { file, pipe, bytes };

static input_kind kind = input_kind::bytes;
static int peek_pipe[2] = {-1, -1};
static char input[65536];
static size_t input_pos = 0;
static size_t input_len = 0;

static void start_input()
{
    struct stat st;
    kind = input_kind::bytes;
    if (fstat(0, &st) < 0)
        return; // byte by byte, and a failing read ends the text
    if (S_ISREG(st.st_mode))
        kind = input_kind::file;
    else if (S_ISFIFO(st.st_mode) && (peek_pipe[0] >= 0 || pipe(peek_pipe) == 0))
        kind = input_kind::pipe;
    input_pos = input_len = 0;
}

// Takes the bytes of the window used so far out of the pipe.
static void take_used()
{
    size_t done = 0;
    while (done < input_pos) {
        ssize_t n = read(0, input + done, input_pos - done); // the same bytes again
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

static void give_back_input()
{
    if (kind == input_kind::file && input_len > input_pos)
        (void)lseek(0, -static_cast<off_t>(input_len - input_pos), SEEK_CUR); // a regular file seeks
    if (kind == input_kind::pipe)
        take_used();
    input_pos = input_len = 0;
}

[[nodiscard]] static bool fill_window()
{
    give_back_input();
    ssize_t n;
    if (kind == input_kind::file) {
        n = read(0, input, sizeof input);
    } else {
        n = tee(0, peek_pipe[1], sizeof input, 0);
        if (n < 0) {
            kind = input_kind::bytes; // no copy to be had
            return false;
        }
        for (ssize_t got = 0; got < n;) {
            ssize_t k = read(peek_pipe[0], input + got, static_cast<size_t>(n - got));
            if (k <= 0)
                return false;
            got += k;
        }
    }
    if (n <= 0)
        return false;
    input_len = static_cast<size_t>(n);
    return true;
}

// One line without its newline; 0 for an empty line and at the end alike.
// A line longer than the buffer ends there, and the byte read after it is
// lost.  What lies in the window is taken from it a line at a time.
static size_t uud_read_line(char *buf, size_t size)
{
    size_t n = 0;
    for (;;) {
        if (kind != input_kind::bytes && input_pos == input_len && !fill_window() &&
            kind != input_kind::bytes)
            break; // the end of the input; a pipe that could not be copied goes on byte by byte
        if (kind == input_kind::bytes) {
            char c;
            if (read(0, &c, 1) != 1 || c == '\n' || n >= size - 1)
                break;
            buf[n++] = c;
            continue;
        }
        // The bytes the line may still take, and the one after them, which
        // ends it whatever it is.
        size_t room = size - 1 - n;
        size_t avail = input_len - input_pos;
        size_t look = avail < room + 1 ? avail : room + 1;
        const char *at = input + input_pos;
        const char *newline = find_byte(at, '\n', look);
        bool ends = newline || look == room + 1; // at the newline, or at the byte after a full buffer
        size_t take = newline ? static_cast<size_t>(newline - at) : ends ? room : look;
        memcpy(buf + n, at, take);
        n += take;
        input_pos += ends ? take + 1 : take;
        if (ends)
            break;
    }
    buf[n] = '\0';
    return n;
}

// The output of a failed decode: a file meant to replace an existing one
// goes, and that one stays.
static void drop_output()
{
    if (output_open && output.temp) {
        output_open = false;
        ob_stdout->pending = 0; // the bytes were meant for the file that goes
        drop_replacement(output);
    }
}

// A decoded file that cannot be written in full fails the run.
[[noreturn]] static void write_failed()
{
    drop_output();
    give_back_input();
    report_lost_output({"Error writing file ", output_name, "."});
    exit(1);
}

static void flush_output()
{
    if (ob_flush(ob_stdout) < 0)
        write_failed();
}

// The input's name and a message; what was decoded so far stays written.
[[noreturn]] static void fail(const char *name, const char *msg)
{
    drop_output();
    flush_output();
    give_back_input();
    (void)eputs(name);
    (void)eputs(msg);
    exit(1);
}

[[noreturn]] static void fail_open(const char *before, const char *name, const char *after)
{
    (void)eputs(before);
    (void)eputs(name);
    (void)eputs(after);
    exit(1);
}

// Puts fd in place of descriptor `target`.
[[nodiscard]] static bool move_fd(int fd, int target)
{
    if (fd == target)
        return true;
    if (dup2(fd, target) < 0)
        return false;
    (void)close(fd); // the copy at `target` stays open
    return true;
}

static bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

static unsigned value_of(char c)
{
    return (static_cast<unsigned char>(c) - 0x20u) & 63;
}

// The bytes of one data line of `length` bytes.  Characters missing from a
// short line count as 0, as the blanks that a mailer may have cut off.
static void decode_line(const char *line, size_t n, unsigned length)
{
    char out[66]; // a length character says 63 bytes at the most
    size_t count = 0;
    size_t i = 1;
    // The whole groups of a line that holds all its characters.
    for (; length >= 3 && i + 4 <= n; i += 4, count += 3, length -= 3) {
        unsigned group = value_of(line[i]) << 18 | value_of(line[i + 1]) << 12 | value_of(line[i + 2]) << 6 |
                         value_of(line[i + 3]);
        out[count] = static_cast<char>(group >> 16);
        out[count + 1] = static_cast<char>(group >> 8);
        out[count + 2] = static_cast<char>(group);
    }
    for (; length > 0; i += 4) {
        unsigned e[4];
        for (size_t j = 0; j < 4; ++j)
            e[j] = i + j < n ? value_of(line[i + j]) : 0;
        out[count] = static_cast<char>((e[0] << 2) | (e[1] >> 4));
        out[count + 1] = static_cast<char>(((e[1] & 15) << 4) | (e[2] >> 2));
        out[count + 2] = static_cast<char>(((e[2] & 3) << 6) | e[3]);
        unsigned k = length < 3 ? length : 3;
        count += k;
        length -= k;
    }
    if (ob_write(ob_stdout, out, static_cast<int32_t>(count)) < 0)
        write_failed();
}

static void uudecode_file(const char *name)
{
    if (strcmp(name, "stdin") != 0 && strcmp(name, "-") != 0) {
        int fd = open(name, O_RDONLY);
        if (fd < 0 || !move_fd(fd, 0))
            fail_open("Couldn't open file ", name, "\n");
    }
    start_input();
    static char header[line_size]; // holds the output name while the file is written
    size_t n;
    for (;;) {
        n = uud_read_line(header, line_size);
        if (n == 0)
            fail(name, ": No `begin' line\n");
        if (strncmp(header, "begin ", 6) == 0 && is_octal(header[6]) && is_octal(header[7]) &&
            is_octal(header[8]))
            break;
    }
    mode_t mode = static_cast<mode_t>(((header[6] - '0') << 6) | ((header[7] - '0') << 3) | (header[8] - '0'));
    output_name = n > 10 ? header + 10 : "";
    if (!open_replacement(output, output_name, "uudecode", O_TRUNC, mode,
                          replace_through_links | replace_or_truncate | replace_as_opened |
                              replace_keeps_mode) ||
        !move_fd(output.fd, 1)) {
        int number = errno;
        drop_replacement(output);
        give_back_input();
        errno = number;
        if (report_names_taken(""))
            exit(1);
        fail_open("Error opening file ", output_name, " for writing.\n");
    }
    output.fd = 1;
    output_open = true;
    char line[line_size];
    for (;;) {
        n = uud_read_line(line, line_size);
        if (n == 0)
            fail(name, ": Short file");
        unsigned length = value_of(line[0]);
        if (length == 0)
            break;
        decode_line(line, n, length);
    }
    n = uud_read_line(line, line_size);
    if (n != 3 || memcmp(line, "end", 3) != 0)
        fail(name, ": No `end' line\n");
    flush_output();
    output_open = false;
    if (!commit_replacement(output))
        write_failed();
    give_back_input();
}

int main(int argc, char **argv)
{
    if (argc < 2)
        uudecode_file("stdin");
    for (int i = 1; i < argc; ++i)
        uudecode_file(argv[i]);
    return 0;
}
