// uniq: writes one line for each run of equal adjacent lines.
#include "common/errout.h"
#include "common/numtext.h"
#include "tools/text/shared/die_plain.h"
#include "tools/text/shared/write_full.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static int32_t count_lines;   // -c
static int32_t repeated_only; // -d
static int32_t unique_only;   // -u
static int32_t skip_chars;    // -s
static int in_fd = 0;
static int out_fd = 1;

constexpr char usage_text[] = "usage: uniq [-c|-d|-u] [-s number_chars] [input_file [output_file]]\n";

// A failed read or write ends the run: what follows would be wrong or lost.
[[noreturn]] static void die_io()
{
    report_io_error("uniq", nullptr);
    exit(1);
}

static void out_write(const char *bytes, size_t n)
{
    write_or_die("uniq", out_fd, bytes, n);
}

static void out_puts(const char *s)
{
    out_write(s, strlen(s));
}

// One line without its newline into a new heap string; the number of bytes
// taken, or -1 when the input ended before any byte of a line.  A last line
// without a newline still counts.
static int64_t read_line(char **line)
{
    char *s = static_cast<char *>(malloc(1));
    if (!s)
        die_plain("error allocating memory.\n");
    s[0] = '\0';
    size_t length = 0;
    for (;;) {
        char c;
        ssize_t got = read(in_fd, &c, 1);
        if (got < 0)
            die_io();
        if (got == 0) {
            if (length == 0) {
                free(s);
                return -1;
            }
            break;
        }
        if (c == '\n') {
            *line = s;
            return static_cast<int64_t>(length) + 1;
        }
        char *grown = static_cast<char *>(realloc(s, length + 2));
        if (!grown)
            die_plain("error reallocating memory.\n");
        s = grown;
        s[length++] = c;
        s[length] = '\0';
    }
    *line = s;
    return static_cast<int64_t>(length);
}

// The text from skip_chars on, but never past the line's end.
static const char *compared_part(const char *line)
{
    if (skip_chars <= 0)
        return line;
    return line + strnlen(line, static_cast<size_t>(skip_chars));
}

static void print_group(char *line, uint64_t run)
{
    bool selected = (repeated_only && run > 1) || (unique_only && run == 1) ||
                    (!repeated_only && !unique_only);
    if (selected) {
        if (count_lines) {
            char field[24];
            out_write(field, utoa_padded(field, run, 7));
            out_write(" ", 1);
        }
        out_puts(line);
        out_write("\n", 1);
    }
    free(line);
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
        case 'c': count_lines = 1; break;
        case 'd': repeated_only = 1; break;
        case 'u': unique_only = 1; break;
        case 'f': break;
        case 's':
            if (i + 1 >= argc)
                die_plain("Missing argument for -s.\n");
            skip_chars = parse_skip(argv[++i]);
            break;
        default: die_plain(usage_text);
        }
    }
    if (i < argc) {
        if (strcmp(argv[i], "-") != 0) {
            in_fd = open(argv[i], O_RDONLY);
            if (in_fd < 0)
                die_plain("Error: couldn't open input file.\n");
        }
        if (i + 1 < argc) {
            // Truncated, so that no old bytes remain behind the new output.
            out_fd = open(argv[i + 1], O_WRONLY | O_TRUNC);
            if (out_fd < 0)
                die_plain("Error: couldn't open output file.\n");
        }
    }
    char *group_line = nullptr;
    uint64_t group_count = 0;
    char *line;
    while (read_line(&line) >= 0) {
        if (!group_line) {
            group_line = line;
            group_count = 1;
        } else if (strcmp(compared_part(group_line), compared_part(line)) != 0) {
            print_group(group_line, group_count);
            group_line = line;
            group_count = 1;
        } else {
            free(line);
            ++group_count;
        }
    }
    if (group_line)
        print_group(group_line, group_count);
    if (out_fd != 1 && close(out_fd) < 0)
        die_io();
    return 0;
}
