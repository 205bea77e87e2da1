// uuencode: writes a file, or standard input, as begin/end text on standard output.
#include "common/errout.h"
#include "common/outbuf.h"
#include "common/output.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *input_name = "standard input";

constexpr size_t line_bytes = 45;
constexpr char usage_text[] = "usage: uuencode [file] decode_pathname\n";

// A 6-bit value as a character: 0 is the backquote, so that no line carries a blank.
constexpr char encode_char(unsigned v)
{
    return v == 0 ? '`' : static_cast<char>(0x20 + v);
}

// A text that cannot be written in full fails the run.
[[noreturn]] void write_failed()
{
    report_lost_output({"error: can't write the encoded text."});
    exit(1);
}

void outs(const char *s, size_t n)
{
    if (ob_write(ob_stdout, s, static_cast<int32_t>(n)) < 0)
        write_failed();
}

// An input that fails to read ends the run without the "end" line, so the
// text cannot pass for a whole one.
[[noreturn]] void read_failed()
{
    (void)ob_flush(ob_stdout); // the lines so far; the run fails either way
    (void)eputs("error: can't read ");
    (void)eputs(input_name);
    (void)eputs(".\n");
    exit(1);
}

void put_header(mode_t mode, const char *name)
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
unsigned char input[line_bytes * 1456];
size_t input_pos = 0;
size_t input_len = 0;
bool input_ended = false;

size_t next_line(const unsigned char *&line)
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

// Data lines of 45 bytes, the last one shorter, then the length-0 line.
void uuencode_body()
{
    char line[2 + line_bytes / 3 * 4];
    for (;;) {
        const unsigned char *in;
        size_t n = next_line(in);
        if (n == 0)
            break;
        size_t k = 0;
        line[k++] = encode_char(static_cast<unsigned>(n));
        for (size_t i = 0; i < n; i += 3) {
            // The last group is filled up with zero bits.
            unsigned b0 = in[i];
            unsigned b1 = i + 1 < n ? in[i + 1] : 0;
            unsigned b2 = i + 2 < n ? in[i + 2] : 0;
            line[k++] = encode_char(b0 >> 2);
            line[k++] = encode_char(((b0 & 3) << 4) | (b1 >> 4));
            line[k++] = encode_char(((b1 & 15) << 2) | (b2 >> 6));
            line[k++] = encode_char(b2 & 63);
        }
        line[k++] = '\n';
        outs(line, k);
        if (n % 3 != 0)
            break; // a short group ends the input
    }
    outs("`\n", 2);
}

} // namespace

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
