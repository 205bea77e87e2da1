// cmp: compares two files byte by byte.
#include "common/errout.h"
#include "tools/text/shared/byte_masks.h"
#include "tools/text/shared/named_usage.h"
#include "tools/text/shared/write_full.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

static int32_t silent;   // -s
static int32_t list_all; // -l
static std::string_view program; // argument zero, which names the tool

// Answers "different" for anything it could not compare, never "equal".
[[noreturn]] static void usage()
{
    named_usage(program.data(), " [-ls] file1 file2\n");
}

// Output that can't be written leaves the answer unknown: the run ends.
static void put_out(const char *bytes, size_t n)
{
    write_or_die(program, 1, bytes, n);
}

static void put_text(const char *s)
{
    put_out(s, strlen(s));
}

// The digits of value in base, most significant first, right-aligned with
// blanks to width; one write per character.
static void put_num(uint64_t value, unsigned base, unsigned depth, unsigned width)
{
    if (value != 0) {
        put_num(value / base, base, depth + 1, width);
        char digit = static_cast<char>('0' + value % base);
        put_out(&digit, 1);
        return;
    }
    unsigned digits = depth ? depth : 1;
    for (unsigned i = digits; i < width; ++i)
        put_out(" ", 1);
    if (depth == 0)
        put_out("0", 1);
}

struct input {
    const char *name;
    int fd;
    unsigned char buf[2048];
    size_t length; // bytes of the last read
    size_t used;   // of them, compared so far
};

// Refills an input whose block is used up; false at its end.
static bool fill(input &in)
{
    if (in.used < in.length)
        return true;
    ssize_t got = read(in.fd, in.buf, sizeof in.buf);
    if (got < 0) {
        report_io_error(program, in.name);
        exit(1);
    }
    in.length = static_cast<size_t>(got);
    in.used = 0;
    return got > 0;
}

static void put_difference(uint64_t byte_number, unsigned a, unsigned b)
{
    put_num(byte_number, 10, 0, 6);
    put_out(" ", 1);
    put_num(a, 8, 0, 3);
    put_out(" ", 1);
    put_num(b, 8, 0, 3);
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
        if (memcmp(pa, pb, n) == 0) {
            if (!silent && !list_all)
                line_number += count_byte(pa, n, '\n');
            byte_number += n;
            continue;
        }
        if (silent)
            return 1;
        for (size_t i = 0; i < n; ++i, ++byte_number) {
            if (pa[i] == pb[i])
                continue;
            if (!list_all) {
                line_number += count_byte(pa, i, '\n');
                put_text(a.name);
                put_out(" ", 1);
                put_text(b.name);
                put_text(" differ: char ");
                put_num(byte_number, 10, 0, 0);
                put_text(", line ");
                put_num(line_number, 10, 0, 0);
                put_out("\n", 1);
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
            list_all = 1;
        else if (strcmp(argv[i], "-s") == 0)
            silent = 1;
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
    return compare(a, b);
}
