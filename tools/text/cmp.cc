// cmp: compares two files byte by byte.
#include "common/errout.h"
#include "common/numtext.h"
#include "common/output.h"
#include "platform/bytes.h"
#include "tools/text/shared/named_usage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

static bool silent;   // -s
static bool list_all; // -l
static std::string_view program; // argument zero, which names the tool

// Answers "different" for anything it could not compare, never "equal".
[[noreturn]] static void usage()
{
    named_usage(program.data(), " [-ls] file1 file2\n");
}

// Output that can't be written leaves the answer unknown: the run ends.
// The output is gathered (-l writes a line per byte) and flushed before
// anything goes to standard error and at the end.
static void put_out(const char *bytes, size_t n)
{
    ob_write_out_or_die(program, bytes, n);
}

static void put_text(const char *s)
{
    put_out(s, strlen(s));
}

// The digits of value in base 10 or 8, most significant first,
// right-aligned with blanks to width, into out; returns their count with
// the blanks.  Narrower widths never cut digits.
static size_t put_num(char *out, uint64_t value, unsigned base, unsigned width)
{
    if (base == 10)
        return utoa_padded(out, value, width);
    size_t digits = static_cast<size_t>(utoa_oct(nullptr, value));
    size_t blanks = digits < width ? width - digits : 0;
    memset(out, ' ', blanks);
    utoa_oct(out + blanks, value);
    return blanks + digits;
}

struct input {
    const char *name;
    int fd;
    unsigned char *buf;
    size_t size;   // of buf
    size_t length; // bytes of the last read
    size_t used;   // of them, compared so far
};

// A file of cmp's own is read in large blocks.  Standard input keeps small
// reads: cmp may stop at a difference, and what it has not read is left
// there for whoever reads the descriptor next.
constexpr size_t shared_block = 2048;
constexpr size_t own_block = 131072;
static unsigned char blocks[2][own_block];

// Refills an input whose block is used up; false at its end.  A read that
// fails ends the run with "different", after the lines already listed.
static bool fill(input &in)
{
    if (in.used < in.length)
        return true;
    ssize_t got = read(in.fd, in.buf, in.size);
    if (got < 0) {
        int number = errno;
        ob_flush_out_or_die(program);
        errno = number;
        report_io_error(program, in.name);
        exit(1);
    }
    in.length = static_cast<size_t>(got);
    in.used = 0;
    return got > 0;
}

static void put_difference(uint64_t byte_number, unsigned a, unsigned b)
{
    char line[48];
    size_t n = put_num(line, byte_number, 10, 6);
    line[n++] = ' ';
    n += put_num(line + n, a, 8, 3);
    line[n++] = ' ';
    n += put_num(line + n, b, 8, 3);
    line[n++] = '\n';
    put_out(line, n);
}

static void put_differ_line(const input &a, const input &b, uint64_t byte_number, uint64_t line_number)
{
    char number[24];
    put_text(a.name);
    put_out(" ", 1);
    put_text(b.name);
    put_text(" differ: char ");
    put_out(number, put_num(number, byte_number, 10, 0));
    put_text(", line ");
    put_out(number, put_num(number, line_number, 10, 0));
    put_out("\n", 1);
}

static int compare(input &a, input &b)
{
    uint64_t byte_number = 1;
    uint64_t line_number = 1;
    bool listed = false;
    for (;;) {
        bool more_a = fill(a);
        bool more_b = fill(b);
        if (!more_a || !more_b) {
            if (!more_a && !more_b)
                return listed ? 1 : 0;
            if (!silent) {
                ob_flush_out_or_die(program); // the listed differences come first
                (void)eputs(program.data());
                (void)eputs(": EOF on ");
                (void)eputs(more_a ? b.name : a.name);
                (void)eputs("\n");
            }
            return 1;
        }
        size_t n = a.length - a.used;
        if (b.length - b.used < n)
            n = b.length - b.used;
        const unsigned char *pa = a.buf + a.used;
        const unsigned char *pb = b.buf + b.used;
        a.used += n;
        b.used += n;
        size_t same = bytes_differ_at(pa, pb, n);
        if (same == n) {
            if (!silent && !list_all)
                line_number += count_byte(pa, n, '\n');
            byte_number += n;
            continue;
        }
        if (silent)
            return 1;
        byte_number += same;
        for (size_t i = same; i < n; ++i, ++byte_number) {
            if (pa[i] == pb[i])
                continue;
            if (!list_all) {
                line_number += count_byte(pa, i, '\n');
                put_differ_line(a, b, byte_number, line_number);
                return 1;
            }
            put_difference(byte_number, pa[i], pb[i]);
            listed = true;
        }
    }
}

static int open_operand(const char *name)
{
    return strcmp(name, "-") == 0 ? 0 : open(name, O_RDONLY);
}

int main(int argc, char **argv)
{
    program = argv[0];
    if (argc < 3)
        usage();
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (argv[i][1] == '\0')
            break;
        if (strcmp(argv[i], "-l") == 0)
            list_all = true;
        else if (strcmp(argv[i], "-s") == 0)
            silent = true;
    }
    if (i + 1 >= argc)
        usage();
    input a{}, b{};
    a.name = argv[i];
    b.name = argv[i + 1];
    a.fd = open_operand(a.name);
    b.fd = open_operand(b.name);
    if (a.fd < 0 || b.fd < 0) {
        (void)eputs("unable to open file ");
        (void)eputs(a.fd < 0 ? a.name : b.name);
        return 1;
    }
    a.buf = blocks[0];
    b.buf = blocks[1];
    a.size = a.fd == 0 ? shared_block : own_block;
    b.size = b.fd == 0 ? shared_block : own_block;
    int status = compare(a, b);
    ob_flush_out_or_die(program);
    return status;
}
