// tr: copies standard input to standard output, translating, deleting or
// squeezing bytes.
#include "common/errout.h"
#include "common/output.h"
#include "tools/text/shared/die_plain.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static bool complement; // -c

// Translation: every byte's output byte; deletion and squeezing: 1 for the
// members of the first set.
static unsigned char char_map[256];

// The expanded sets.
constexpr uint32_t set_size = 4096;
static unsigned char set1[set_size];
static unsigned char set2[set_size];
static uint32_t set1_len;
static uint32_t set2_len;

static int32_t block_len;
static uint32_t (*block_filter)();

static unsigned char squeeze_active;
static unsigned char squeeze_last;

constexpr char usage_text[] = "usage: tr [-c] [-d] [-s] [-t] set1 [set2]\n";

[[noreturn]] static void usage()
{
    die_plain(usage_text);
}

static bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// One element of a set string: the byte in the low 8 bits, the number of
// characters taken minus 1 above them; 0 at the terminating NUL.
static uint32_t parse_set_char(const char *s)
{
    if (s[0] != '\\')
        return static_cast<unsigned char>(s[0]);
    switch (s[1]) {
    case '\0': return '\\';
    case '\\': return 0x100 | '\\';
    case '-': return 0x100 | '-';
    case 'a': return 0x100 | 0x07;
    case 'b': return 0x100 | 0x08;
    case 'f': return 0x100 | 0x0c;
    case 'n': return 0x100 | 0x0a;
    case 'r': return 0x100 | 0x0d;
    case 't': return 0x100 | 0x09;
    case 'v': return 0x100 | 0x0b;
    default: break;
    }
    if (is_octal(s[1]) && is_octal(s[2]) && is_octal(s[3])) {
        uint32_t v = static_cast<uint32_t>((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
        if (v <= 0377)
            return 0x300 | v;
    }
    die_plain("set parse error\n");
}

// Where an expanded set goes, and how many bytes it has so far.
struct set_out {
    unsigned char *bytes;
    uint32_t length;
    bool is_first; // only the first set's bytes all matter
};

// Stores one byte.  A first set that outgrows its buffer ends the run; the
// bytes of a second set beyond the buffer could only be beyond the first
// set's end as well, where they play no part, so they are dropped.
static void store(set_out &out, uint32_t byte)
{
    if (out.length >= set_size) {
        if (out.is_first)
            die_plain("set too long\n");
        return;
    }
    out.bytes[out.length++] = static_cast<unsigned char>(byte);
}

// Expands a set string; an element is stored only once the next one shows
// that it does not begin a range.
static uint32_t expand_set(unsigned char *bytes, const char *s)
{
    set_out out{bytes, 0, bytes == set1};
    bool have_pending = false;
    uint32_t pending = 0;
    for (;;) {
        uint32_t e = parse_set_char(s);
        if (e == 0)
            break;
        s += (e >> 8) + 1;
        if (e == '-' && have_pending && *s) {
            uint32_t end = parse_set_char(s);
            s += (end >> 8) + 1;
            uint32_t last = end & 0xff;
            // A descending range stands for its second element alone; the
            // end of a range may begin the next one.
            for (uint32_t b = pending; b < last; ++b)
                store(out, b);
            pending = last;
            continue;
        }
        if (have_pending)
            store(out, pending);
        pending = e & 0xff;
        have_pending = true;
    }
    if (have_pending)
        store(out, pending);
    return out.length;
}

static void complement_set()
{
    unsigned char mark[256];
    memset(mark, 1, sizeof mark);
    for (uint32_t i = 0; i < set1_len; ++i)
        mark[set1[i]] = 0;
    set1_len = 0;
    for (uint32_t v = 0; v < 256; ++v)
        if (mark[v])
            set1[set1_len++] = static_cast<unsigned char>(v);
}

static void build_translation()
{
    for (uint32_t i = 0; i < 256; ++i)
        char_map[i] = static_cast<unsigned char>(i);
    if (set2_len < set1_len) {
        memset(set2 + set2_len, set2[set2_len - 1], set1_len - set2_len);
        set2_len = set1_len;
    }
    for (uint32_t i = 0; i < set1_len; ++i)
        char_map[set1[i]] = set2[i];
}

static void mark_members()
{
    memset(char_map, 0, sizeof char_map);
    for (uint32_t i = 0; i < set1_len; ++i)
        char_map[set1[i]] = 1;
}

// The block filters work in place: each output byte goes where an input
// byte was that has already been read.
static unsigned char io_buf[131072];

static uint32_t translate_block()
{
    // A local count: the stores into the byte buffer could alias the global.
    const int32_t len = block_len;
    unsigned char *b = io_buf;
    int32_t i = 0;
    // Four at a time: the look-up is all the work there is.
    for (; i + 4 <= len; i += 4) {
        unsigned char c0 = char_map[b[i]], c1 = char_map[b[i + 1]];
        unsigned char c2 = char_map[b[i + 2]], c3 = char_map[b[i + 3]];
        b[i] = c0;
        b[i + 1] = c1;
        b[i + 2] = c2;
        b[i + 3] = c3;
    }
    for (; i < len; ++i)
        b[i] = char_map[b[i]];
    return static_cast<uint32_t>(len);
}

static uint32_t delete_block()
{
    const unsigned char *in = io_buf;
    const unsigned char *end = io_buf + block_len;
    unsigned char *out = io_buf;
    // Every byte is stored; only those that stay move the end on.
    while (in < end) {
        unsigned char c = *in++;
        *out = c;
        out += char_map[c] ^ 1;
    }
    return static_cast<uint32_t>(out - io_buf);
}

// A member byte is dropped when the byte before it was the same member.
// squeeze_last may follow every byte: it counts only while squeeze_active.
static uint32_t squeeze_block()
{
    unsigned active = squeeze_active;
    unsigned last = squeeze_last;
    const unsigned char *in = io_buf;
    const unsigned char *end = io_buf + block_len;
    unsigned char *out = io_buf;
    while (in < end) {
        unsigned c = *in++;
        unsigned member = char_map[c];
        *out = static_cast<unsigned char>(c);
        out += (member & active & (c == last)) ^ 1;
        active = member;
        last = c;
    }
    squeeze_active = static_cast<unsigned char>(active);
    squeeze_last = static_cast<unsigned char>(last);
    return static_cast<uint32_t>(out - io_buf);
}

// Each read is written as soon as it is filtered, so a terminal's lines
// come through one by one; large reads only save calls when more waits.
static void copy_loop()
{
    for (;;) {
        ssize_t got = read(0, io_buf, sizeof io_buf);
        if (got == 0)
            return;
        if (got < 0) {
            report_io_error("tr", nullptr);
            exit(1);
        }
        block_len = static_cast<int32_t>(got);
        write_out_or_die("tr", io_buf, block_filter());
    }
}

int main(int argc, char **argv)
{
    if (argc < 2)
        usage();
    bool del = false, squeeze = false, truncate = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        switch (argv[i][1]) {
        case 'c': complement = true; break;
        case 'd': del = true; break;
        case 's': squeeze = true; break;
        case 't': truncate = true; break;
        default: usage();
        }
    }
    if (i >= argc)
        usage();
    set1_len = expand_set(set1, argv[i]);
    if (i + 1 < argc)
        set2_len = expand_set(set2, argv[i + 1]);
    if (set1_len == 0)
        usage();
    if (complement)
        complement_set();
    if (del) {
        mark_members();
        block_filter = delete_block;
    } else if (squeeze) {
        mark_members();
        block_filter = squeeze_block;
    } else {
        if (set2_len == 0)
            die_plain("need set2 for translations\n");
        if (truncate && set1_len > set2_len)
            set1_len = set2_len;
        build_translation();
        block_filter = translate_block;
    }
    copy_loop();
    return 0;
}
