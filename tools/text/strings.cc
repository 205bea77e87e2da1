// strings: prints the runs of printable bytes of its inputs.
#include "common/errout.h"
#include "common/numtext.h"
#include "tools/text/shared/byte_masks.h"
#include "tools/text/shared/named_usage.h"
#include "tools/text/shared/write_full.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

static int32_t min_length = 4; // -n
static char offset_format;     // -t: 0, 'd', 'o' or 'x'
static std::string_view program; // argument zero, which names the tool

// The run being found, kept across the reads of an input that is not
// mapped whole: where it started, and its first bytes while they are
// still fewer than min_length.
struct run_state {
    bool in_run;
    bool printed;
    uint64_t start;
    char *held;
    size_t held_length;
    size_t held_capacity;
};

[[noreturn]] static void strings_usage()
{
    named_usage(program.data(), " [-a][-t format][-n number][file ...]\n");
}

// Output that can't be written ends the run: the rest would be lost too.
static void put_out(const char *bytes, size_t n)
{
    write_or_die(program, 1, bytes, n);
}

static bool is_printable(unsigned char c)
{
    return static_cast<unsigned char>(c - 0x20) < 0x5f;
}

// The lowercase hexadecimal digits of v; only counts when buf is null.
static int64_t utoa_hex(char *buf, uint64_t v)
{
    int64_t count = 1;
    for (uint64_t c = v; c > 15; c >>= 4)
        ++count;
    if (buf)
        for (int64_t i = count - 1; i >= 0; --i, v >>= 4)
            buf[i] = "0123456789abcdef"[v & 15];
    return count;
}

// The bytes of a word that are not printable.
[[gnu::always_inline]] static inline uint64_t unprintable(uint64_t x)
{
    return bytes_below(x, 0x20) | bytes_equal(x, 0x7f) | bytes_high(x);
}

// The first byte from start on that is not printable, or end.
static const unsigned char *printable_run_end(const unsigned char *buf, size_t start, size_t end)
{
    size_t i = start;
    for (; i + 8 <= end; i += 8)
        if (uint64_t mask = unprintable(load_word(buf + i)))
            return buf + i + first_marked(mask);
    while (i < end && is_printable(buf[i]))
        ++i;
    return buf + i;
}

// The first printable byte from start on, or end.
static size_t next_printable(const unsigned char *buf, size_t start, size_t end)
{
    size_t i = start;
    for (; i + 8 <= end; i += 8)
        if (uint64_t mask = ~unprintable(load_word(buf + i)) & byte_high)
            return i + first_marked(mask);
    while (i < end && !is_printable(buf[i]))
        ++i;
    return i;
}

static void put_offset(char format, uint64_t position)
{
    char digits[24];
    int64_t n = format == 'x'   ? utoa_hex(digits, position)
                : format == 'o' ? utoa_oct(digits, position)
                                : utoa_dec(digits, position);
    for (int64_t i = n; i < 7; ++i)
        put_out(" ", 1);
    put_out(digits, static_cast<size_t>(n));
    put_out(" ", 1);
}

static void hold(run_state &r, const unsigned char *p, size_t n)
{
    if (r.held_length + n > r.held_capacity) {
        size_t capacity = r.held_capacity ? r.held_capacity : 256;
        while (capacity < r.held_length + n)
            capacity *= 2;
        char *grown = static_cast<char *>(realloc(r.held, capacity));
        if (!grown) {
            errno = ENOMEM;
            report_io_error(program, nullptr);
            exit(1);
        }
        r.held = grown;
        r.held_capacity = capacity;
    }
    memcpy(r.held + r.held_length, p, n);
    r.held_length += n;
}

// Scans n bytes that begin at position base of the input.  A run that
// reaches the end of the bytes stays open for the next piece.
static void scan_piece(run_state &r, const unsigned char *p, size_t n, uint64_t base)
{
    size_t i = 0;
    while (i < n) {
        if (!r.in_run) {
            i = next_printable(p, i, n);
            if (i == n)
                return;
            r.in_run = true;
            r.printed = false;
            r.start = base + i;
            r.held_length = 0;
        }
        size_t end = static_cast<size_t>(printable_run_end(p, i, n) - p);
        size_t length = end - i;
        if (r.printed) {
            put_out(reinterpret_cast<const char *>(p + i), length);
        } else if (r.held_length + length >= static_cast<size_t>(min_length)) {
            if (offset_format)
                put_offset(offset_format, r.start);
            if (r.held_length)
                put_out(r.held, r.held_length);
            put_out(reinterpret_cast<const char *>(p + i), length);
            r.printed = true;
            r.held_length = 0;
        } else if (end == n) {
            hold(r, p + i, length); // the run may go on in the next piece
        }
        if (end == n)
            return;
        // The byte that ended the run can't start one.
        if (r.printed)
            put_out("\n", 1);
        r.in_run = false;
        i = end + 1;
    }
}

static void end_input(run_state &r)
{
    if (r.in_run && r.printed)
        put_out("\n", 1);
    r.in_run = false;
}

// An input that can't be mapped (a pipe, a terminal) is read piece by piece.
static bool scan_stream(int fd, run_state &r)
{
    static unsigned char buf[65536];
    uint64_t position = 0;
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        scan_piece(r, buf, static_cast<size_t>(got), position);
        position += static_cast<uint64_t>(got);
    }
}

// Prints the runs of one input; false when reading it failed.
static bool scan_strings(int fd)
{
    run_state r{};
    bool ok = true;
    off_t size = lseek(fd, 0, SEEK_END);
    void *map = size > 0 ? mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0)
                         : MAP_FAILED;
    if (map != MAP_FAILED) {
        scan_piece(r, static_cast<const unsigned char *>(map), static_cast<size_t>(size), 0);
        (void)munmap(map, static_cast<size_t>(size)); // only fails for a bad address
    } else {
        // The offset moved to the end when the size was taken.
        if (size >= 0)
            (void)lseek(fd, 0, SEEK_SET);
        ok = scan_stream(fd, r);
    }
    end_input(r);
    free(r.held);
    return ok;
}

// strtol's reading of the -n value; a minimum below 1 is refused.
static int32_t parse_min_length(const char *text)
{
    long v = strtol(text, nullptr, 10);
    if (v < 1)
        strings_usage();
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

int main(int argc, char **argv)
{
    program = argv[0];
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        switch (argv[i][1]) {
        case 'a':
            break;
        case 't':
            if (i + 1 >= argc)
                strings_usage();
            ++i;
            if (argv[i][0] != 'd' && argv[i][0] != 'o' && argv[i][0] != 'x')
                strings_usage();
            offset_format = argv[i][0];
            break;
        case 'n':
            if (i + 1 >= argc)
                strings_usage();
            min_length = parse_min_length(argv[++i]);
            break;
        default:
            strings_usage();
        }
    }
    int status = 0;
    if (i >= argc) {
        if (!scan_strings(0)) {
            report_io_error(program, nullptr);
            status = 1;
        }
        return status;
    }
    for (; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            (void)eputs("unable to open file `");
            (void)eputs(argv[i]);
            (void)eputs("'\n");
            return 1;
        }
        if (!scan_strings(fd)) {
            report_io_error(program, argv[i]);
            status = 1;
        }
        (void)close(fd); // read-only: nothing is lost if the close fails
    }
    return status;
}
