// wc: counts the lines, words and bytes and the longest line of its inputs.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "tools/text/shared/byte_masks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

static bool lines;   // -l
static bool words;   // -w
static bool bytes;   // -c
static bool longest; // -L

struct counts {
    uint64_t lines;
    uint64_t words;
    uint64_t bytes;
    uint64_t longest;
};
static counts totals;
static int32_t inputs_counted;

constexpr std::string_view prefix = "wc: ";
constexpr char usage_text[] = "usage: wc [-cwlL] [filename...]";

constexpr errno_text wc_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_eacces, err_eisdir, err_enametoolong, err_eloop,
};

// White space: the blank and 0x09 to 0x0d, without a locale.
constexpr bool is_space(unsigned c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

static void report_errno(const char *name)
{
    report_errno_line(prefix, name, wc_errno_table);
    exit_status = 1;
}

// Output that can't be written ends the run: the rest would be lost too.
static void put_out(const char *text, size_t n)
{
    write_out_or_die("wc", text, n);
}

// The enabled fields in the order lines, words, bytes, longest, one blank
// between them; returns their length.
static size_t format_counts(char *out, const counts &c)
{
    const uint64_t values[4] = {c.lines, c.words, c.bytes, c.longest};
    const bool enabled[4] = {lines, words, bytes, longest};
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
        if (!enabled[i])
            continue;
        if (n > 0)
            out[n++] = ' ';
        n += static_cast<size_t>(utoa_dec(out + n, values[i]));
    }
    return n;
}

// The state that carries from one read to the next.
struct scan_state {
    uint64_t line_length;
    uint8_t after_space; // the previous byte was white space (or none came yet)
};

// Lengths of the lines that end in this word; the bytes after its last
// newline go on the current line.
static void measure_lines(uint64_t newlines, uint64_t &length, uint64_t &longest_seen)
{
    unsigned taken = 0;
    for (; newlines; newlines &= newlines - 1) {
        unsigned at = first_marked(newlines);
        length += at - taken;
        if (length > longest_seen)
            longest_seen = length;
        length = 0;
        taken = at + 1;
    }
    length += 8 - taken;
}

static void count_block(const unsigned char *buf, size_t n, counts &c, scan_state &s)
{
    uint64_t nl = 0;
    uint64_t w = 0;
    uint64_t length = s.line_length;
    uint64_t after_space = static_cast<uint64_t>(s.after_space) << 7;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x = load_word(buf + i);
        uint64_t space = (bytes_below(x, 0x0e) & ~bytes_below(x, 0x09)) | bytes_equal(x, ' ');
        uint64_t newline = bytes_equal(x, '\n');
        // A word begins at a byte that is not white space after one that is.
        w += count_marked(~space & ((space << 8) | after_space) & byte_high);
        after_space = space >> 56 & 0x80;
        nl += count_marked(newline);
        if (longest)
            measure_lines(newline, length, c.longest);
    }
    unsigned after = after_space != 0;
    for (; i < n; ++i) {
        unsigned space = is_space(buf[i]);
        w += after & (space ^ 1);
        after = space;
        if (buf[i] == '\n') {
            ++nl;
            if (length > c.longest)
                c.longest = length;
            length = 0;
        } else {
            ++length;
        }
    }
    s.line_length = length;
    s.after_space = static_cast<uint8_t>(after);
    c.lines += nl;
    c.words += w;
}

// Counts one open input and writes its fields (no name, no newline).  A
// read that fails is reported and ends the input; what came before counts.
static void count_fd(int fd, const char *name)
{
    counts c{};
    scan_state s{0, 1};
    // The input is read to its end, so large reads cost nothing but calls.
    static unsigned char buf[131072];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got == 0)
            break;
        if (got < 0) {
            report_errno(name);
            break;
        }
        size_t n = static_cast<size_t>(got);
        c.bytes += n;
        if (words || longest)
            count_block(buf, n, c, s);
        else if (lines)
            c.lines += count_byte(buf, n, '\n');
    }
    char text[4 * 20 + 3];
    put_out(text, format_counts(text, c));
    totals.lines += c.lines;
    totals.words += c.words;
    totals.bytes += c.bytes;
    if (c.longest > totals.longest)
        totals.longest = c.longest;
    ++inputs_counted;
}

static void count_file(const char *name)
{
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        report_errno(name);
        return;
    }
    count_fd(fd, name);
    size_t length = strlen(name);
    char line[4096];
    if (length + 2 <= sizeof line) {
        line[0] = ' ';
        memcpy(line + 1, name, length);
        line[length + 1] = '\n';
        put_out(line, length + 2);
    } else {
        put_out(" ", 1);
        put_out(name, length);
        put_out("\n", 1);
    }
    close_input(fd);
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            continue;
        for (const char *p = arg + 1; *p; ++p) {
            switch (*p) {
            case 'l': lines = true; break;
            case 'w': words = true; break;
            case 'c': bytes = true; break;
            case 'L': longest = true; break;
            default:
                (void)report(prefix, nullptr, usage_text);
                return 1;
            }
        }
    }
    if (!lines && !words && !bytes && !longest)
        lines = words = bytes = true;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            count_file(argv[i]);
    if (inputs_counted == 0 && exit_status == 0) {
        count_fd(0, "standard input");
        put_out("\n", 1);
    }
    if (inputs_counted >= 2) {
        char line[512];
        size_t n = format_counts(line, totals);
        memcpy(line + n, " total\n", 7);
        put_out(line, n + 7);
    }
    return exit_status;
}
