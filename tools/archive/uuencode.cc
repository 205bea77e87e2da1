// uuencode: writes a file, or standard input, as begin/end text on standard output.
#include "common/errout.h"
#include "common/outbuf.h"
#include "common/output.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *input_name = "standard input";

constexpr size_t line_bytes = 45;
constexpr char usage_text[] = "usage: uuencode [file] decode_pathname\n";

// The 6-bit values as characters: 0 is the backquote, so that no line
// carries a blank.
constexpr char encode_chars[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
static_assert(sizeof encode_chars == 65 && encode_chars[1] == 0x21 && encode_chars[63] == 0x5f);

// A text that cannot be written in full fails the run.
[[noreturn]] static void write_failed()
{
    report_lost_output({"error: can't write the encoded text."});
    exit(1);
}

static void outs(const char *s, size_t n)
{
    if (ob_write(ob_stdout, s, static_cast<int32_t>(n)) < 0)
        write_failed();
}

// The encoded lines collect here and go out in large pieces, after the
// header that the writer holds.
static char text[65536];
static size_t text_used = 0;

// Everything held goes out; false when it can't.
[[nodiscard]] static bool flush_text()
{
    bool written = ob_flush(ob_stdout) >= 0 && write_full(1, text, text_used);
    text_used = 0;
    return written;
}

// An input that fails to read ends the run without the "end" line, so the
// text cannot pass for a whole one.
[[noreturn]] static void read_failed()
{
    (void)flush_text(); // the lines so far; the run fails either way
    (void)eputs("error: can't read ");
    (void)eputs(input_name);
    (void)eputs(".\n");
    exit(1);
}

static void put_header(mode_t mode, const char *name)
{
    char digits[3] = {static_cast<char>('0' + ((mode >> 6) & 7)), static_cast<char>('0' + ((mode >> 3) & 7)),
                      static_cast<char>('0' + (mode & 7))};
    outs("begin ", 6);
    outs(digits, 3);
    outs(" ", 1);
    outs(name, strlen(name));
    outs("\n", 1);
}

// Standard input is read in large pieces; each line takes 45 bytes of them
// (fewer only at the end), however short the pieces the input comes in.
static unsigned char input[line_bytes * 1456];
static size_t input_pos = 0;
static size_t input_len = 0;
static bool input_ended = false;

static size_t next_line(const unsigned char *&line)
{
    while (input_len - input_pos < line_bytes && !input_ended) {
        if (input_pos > 0) {
            memmove(input, input + input_pos, input_len - input_pos);
            input_len -= input_pos;
            input_pos = 0;
        }
        ssize_t got = read(0, input + input_len, sizeof input - input_len);
        if (got < 0)
            read_failed();
        if (got == 0)
            input_ended = true;
        input_len += static_cast<size_t>(got);
    }
    size_t n = input_len - input_pos < line_bytes ? input_len - input_pos : line_bytes;
    line = input + input_pos;
    input_pos += n;
    return n;
}

// The characters of every 12-bit value, two at a time, for a group of
// three bytes in two steps.
static char encode_pairs[4096][2];

static void fill_pairs()
{
    for (unsigned v = 0; v < 4096; ++v) {
        encode_pairs[v][0] = encode_chars[v >> 6];
        encode_pairs[v][1] = encode_chars[v & 63];
    }
}

// The line of the n bytes at in (1 to 45) at out, with its newline; its length.
static size_t encode_line(const unsigned char *in, size_t n, char *out)
{
    char *o = out;
    *o++ = encode_chars[n];
    size_t whole = n - n % 3;
    for (size_t i = 0; i < whole; i += 3, o += 4) {
        unsigned group = static_cast<unsigned>(in[i]) << 16 | static_cast<unsigned>(in[i + 1]) << 8 | in[i + 2];
        memcpy(o, encode_pairs[group >> 12], 2);
        memcpy(o + 2, encode_pairs[group & 4095], 2);
    }
    if (whole < n) {
        // The last group is filled up with zero bits.
        unsigned group = static_cast<unsigned>(in[whole]) << 16 | (whole + 1 < n ? static_cast<unsigned>(in[whole + 1]) << 8 : 0);
        memcpy(o, encode_pairs[group >> 12], 2);
        memcpy(o + 2, encode_pairs[group & 4095], 2);
        o += 4;
    }
    *o++ = '\n';
    return static_cast<size_t>(o - out);
}

// Data lines of 45 bytes, the last one shorter, then the length-0 line.
static void uuencode_body()
{
    constexpr size_t longest_line = 2 + line_bytes / 3 * 4;
    fill_pairs();
    for (;;) {
        const unsigned char *in;
        size_t n = next_line(in);
        if (n == 0)
            break;
        if (sizeof text - text_used < longest_line && !flush_text())
            write_failed();
        text_used += encode_line(in, n, text + text_used);
        if (n % 3 != 0)
            break; // a short group ends the input
    }
    if (!flush_text())
        write_failed();
    outs("`\n", 2);
}

int main(int argc, char **argv)
{
    mode_t mode;
    if (argc == 3) {
        int fd = open(argv[1], O_RDONLY);
        if (fd < 0) {
            (void)eputs("error: file ");
            (void)eputs(argv[1]);
            (void)eputs(" doesn't exist.\n");
            return 1;
        }
        input_name = argv[1];
        struct stat st;
        if ((fd != 0 && dup2(fd, 0) < 0) || fstat(0, &st) < 0)
            read_failed();
        mode = st.st_mode & 0777;
    } else if (argc == 2) {
        mode = 0664 & ~umask(0664);
    } else {
        usage_exit(usage_text);
    }
    put_header(mode, argv[argc - 1]);
    uuencode_body();
    outs("end\n", 4);
    if (ob_flush(ob_stdout) < 0)
        write_failed();
    return 0;
}
