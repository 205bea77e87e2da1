// echo: writes its arguments separated by blanks, optionally expanding
// backslash escapes.
#include "common/output.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

static bool escapes;      // -e sets, -E clears
static size_t newline = 1; // -n clears: the length of the final newline
static size_t separator; // 1 once a word has been written

// A newline and a blank, written from the first byte or the second.
static const char newline_blank[] = "\n ";

// Output that can't be written ends the run with a failure.
static void put_out(const char *bytes, size_t n)
{
    write_out_or_die("echo", bytes, n);
}

static bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// Expands the escapes of word in place; a resulting NUL ends what is written.
static void unescape(char *word)
{
    char *out = word;
    for (const char *p = word; *p;) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        ++p;
        switch (*p) {
        case '\\': *out++ = '\\'; ++p; continue;
        case 'a': *out++ = 0x07; ++p; continue;
        case 'b': *out++ = 0x08; ++p; continue;
        case 'f': *out++ = 0x0c; ++p; continue;
        case 'n': *out++ = 0x0a; ++p; continue;
        case 't': *out++ = 0x09; ++p; continue;
        case 'v': *out++ = 0x0b; ++p; continue;
        default: break;
        }
        // Any other character: the value of the octal digits that follow,
        // as many as there are, kept to 8 bits (0 without a digit).
        unsigned char value = 0;
        for (; is_octal(*p); ++p)
            value = static_cast<unsigned char>(value * 8 + (*p - '0'));
        *out++ = static_cast<char>(value);
        if (value == 0)
            break;
    }
    *out = '\0';
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        put_out(newline_blank, 1);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        put_out(newline_blank + 1, separator);
        if (arg[0] == '-') {
            for (const char *p = arg + 1; *p; ++p) {
                if (*p == 'e')
                    escapes = true;
                else if (*p == 'E')
                    escapes = false;
                else if (*p == 'n')
                    newline = 0;
            }
            continue;
        }
        if (escapes)
            unescape(arg);
        put_out(arg, strlen(arg));
        separator = 1;
    }
    put_out(newline_blank, newline);
    return 0;
}
