// strings: prints the runs of printable bytes of its inputs.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "tools/text/shared/byte_masks.h"
#include "tools/text/shared/named_usage.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

static int32_t min_length = 4; // -n
static char offset_format;     // -t: 0, 'd', 'o' or 'x'
static std::string_view program; // argument zero, which names the tool

[[noreturn]] static void strings_usage()
{
    named_usage(program.data(), " [-a][-t format][-n number][file ...]\n");
}

// Output that can't be written ends the run: the rest would be lost too.
// It is gathered into large writes, and flushed before any message.
static void put_out(const char *bytes, size_t n)
{
    ob_write_out_or_die(program, bytes, n);
}

// A read that failed, said after the runs found before it.
static void report_read_error(const char *name)
{
    int number = errno;
    ob_flush_out_or_die(program);
    errno = number;
    report_io_error(program, name);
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
    char text[32];
    char *digits = text + 8;
    int64_t n = format == 'x'   ? utoa_hex(digits, position)
                : format == 'o' ? utoa_oct(digits, position)
                                : utoa_dec(digits, position);
    size_t blanks = n < 7 ? static_cast<size_t>(7 - n) : 0;
    memset(digits - blanks, ' ', blanks);
    digits[n] = ' ';
    put_out(digits - blanks, blanks + static_cast<size_t>(n) + 1);
}

// Bit k: byte k of the 64 at p is printable.
static uint64_t printable_bits(const unsigned char *p)
{
    uint64_t bits = 0;
    for (unsigned k = 0; k < 4; ++k) {
        byte_vector x = load_vector(p + 16 * k);
        byte_vector printable = reinterpret_cast<byte_vector>(x - 0x20 < 0x5f);
        bits |= static_cast<uint64_t>(lane_bits(printable)) << (16 * k);
    }
    return bits;
}

// The printable bits of the 64 bytes at `at` of size bytes; the bytes past
// the end count as not printable.
static uint64_t printable_bits_at(const unsigned char *p, size_t size, size_t at)
{
    if (at + 64 <= size)
        return printable_bits(p + at);
    if (at >= size)
        return 0;
    unsigned char last[64] = {};
    memcpy(last, p + at, size - at);
    return printable_bits(last);
}

// Of the positions of lo (the bits of 64 bytes, followed by the 64 of hi),
// those from which n (1 to 64) bytes in a row are printable.
static uint64_t long_run_starts(uint64_t lo, uint64_t hi, unsigned n)
{
    // Bit i stands for `have` printable bytes from i on; each step joins
    // the bit `step` places on, which stands for as many more.
    for (unsigned have = 1; have < n;) {
        unsigned step = have <= n - have ? have : n - have;
        lo &= (lo >> step) | (hi << (64 - step));
        hi &= hi >> step;
        have += step;
    }
    return lo;
}

// Where the scan of one input stands between two reads.
struct scan_state {
    uint64_t position;   // of the first byte not yet consumed
    bool last_printable; // the byte before it is printable
    bool open_run;       // and belongs to a run that is being printed
};

// Scans the have bytes at p, the first of them at s.position, in steps of
// 64 bytes with the 64 after them in view, and returns how many it has
// consumed; the rest (fewer than 128) waits for more, unless the input has
// ended.  Scanning position by position, a run is printed from the first
// position at which min_length (at most 64) printable bytes begin, and the
// scan goes on after the byte that ends it: exactly the runs of min_length
// or more printable bytes are printed, each from its first byte.
static size_t scan_block(scan_state &s, const unsigned char *p, size_t have, bool ended)
{
    unsigned n = static_cast<unsigned>(min_length);
    if (s.open_run) {
        size_t end = static_cast<size_t>(printable_run_end(p, 0, have) - p);
        put_out(reinterpret_cast<const char *>(p), end);
        if (end == have && !ended) {
            s.position += have;
            return have;
        }
        put_out("\n", 1);
        s.open_run = false;
    }
    size_t base = 0;
    uint64_t before = s.last_printable;
    for (; ended ? base < have : base + 128 <= have; base += 64) {
        uint64_t bits = printable_bits_at(p, have, base);
        uint64_t next = printable_bits_at(p, have, base + 64);
        // Where a run begins: the byte before is not printable.
        uint64_t firsts = bits & ~(bits << 1 | before);
        for (uint64_t starts = long_run_starts(bits, next, n) & firsts; starts; starts &= starts - 1) {
            size_t start = base + static_cast<size_t>(__builtin_ctzll(starts));
            size_t end = static_cast<size_t>(printable_run_end(p, start + n, have) - p);
            if (offset_format)
                put_offset(offset_format, s.position + start);
            put_out(reinterpret_cast<const char *>(p + start), end - start);
            if (end == have && !ended) {
                // The run goes on in the next read.
                s.open_run = true;
                s.last_printable = true;
                s.position += have;
                return have;
            }
            put_out("\n", 1);
        }
        before = bits >> 63;
    }
    size_t consumed = base < have ? base : have;
    s.last_printable = before;
    s.position += consumed;
    return consumed;
}

// Reads one input to its end and prints its runs of at most 64 bytes'
// minimum; false when a read failed.
static bool scan_reads(int fd)
{
    static unsigned char buf[131072 + 128];
    constexpr size_t read_size = 131072;
    scan_state s{};
    size_t have = 0;
    for (;;) {
        ssize_t got = read(fd, buf + have, read_size);
        if (got < 0) {
            if (s.open_run)
                put_out("\n", 1);
            return false;
        }
        have += static_cast<size_t>(got);
        size_t consumed = scan_block(s, buf, have, got == 0);
        if (got == 0)
            return true;
        // A short read is a pipe or a terminal giving what it has: what was
        // found in it goes out now, not when a large buffer fills.
        if (static_cast<size_t>(got) < read_size)
            ob_flush_out_or_die(program);
        memmove(buf, buf + consumed, have - consumed);
        have -= consumed;
    }
}

// For a minimum beyond 64: the run being found, kept across reads: where
// it started, and its first bytes while they are still fewer than
// min_length.
struct run_state {
    bool in_run;
    bool printed;
    uint64_t start;
    char *held;
    size_t held_length;
    size_t held_capacity;
};

static void hold(run_state &r, const unsigned char *p, size_t n)
{
    if (r.held_length + n > r.held_capacity) {
        size_t capacity = r.held_capacity ? r.held_capacity : 256;
        while (capacity < r.held_length + n)
            capacity *= 2;
        char *grown = static_cast<char *>(realloc(r.held, capacity));
        if (!grown) {
            errno = ENOMEM;
            report_read_error(nullptr);
            exit(1);
        }
        r.held = grown;
        r.held_capacity = capacity;
    }
    memcpy(r.held + r.held_length, p, n);
    r.held_length += n;
}

// Scans n bytes that begin at position base of the input.  A run that
// reaches the end of the bytes stays open for the next chunk.
static void scan_chunk(run_state &r, const unsigned char *p, size_t n, uint64_t base)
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
            hold(r, p + i, length); // the run may go on in the next chunk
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

// The same for a minimum beyond 64, one read at a time.
static bool scan_chunks(int fd)
{
    static unsigned char buf[131072];
    run_state r{};
    uint64_t position = 0;
    bool ok = true;
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        scan_chunk(r, buf, static_cast<size_t>(got), position);
        position += static_cast<uint64_t>(got);
    }
    if (r.in_run && r.printed)
        put_out("\n", 1);
    free(r.held);
    return ok;
}

// Prints the runs of one input, read to its end in large reads: a read
// copies into a buffer whose pages are already there, where a mapping of
// the file takes a fault at each page it touches; false when reading it
// failed.
static bool scan_strings(int fd)
{
    return min_length <= 64 ? scan_reads(fd) : scan_chunks(fd);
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
            report_read_error(nullptr);
            status = 1;
        }
        ob_flush_out_or_die(program);
        return status;
    }
    for (; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            ob_flush_out_or_die(program); // the files before it come first
            (void)eputs("unable to open file `");
            (void)eputs(argv[i]);
            (void)eputs("'\n");
            return 1;
        }
        if (!scan_strings(fd)) {
            report_read_error(argv[i]);
            status = 1;
        }
        close_input(fd);
    }
    ob_flush_out_or_die(program);
    return status;
}
