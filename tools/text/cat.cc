// cat: copies its inputs to standard output, optionally showing tabs, line
// ends and non-printing bytes.
#include "common/errout.h"
#include "tools/text/shared/write_full.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

static int show_nonprinting; // -v
static int mark_ends;        // -e
static int show_tabs;        // -t
static int silent;           // -s
static int operand_count;
// Standard output when it is a regular file: an input that is the same
// file would be read back as it is written, growing it without end.
static bool out_regular;
static dev_t out_dev;
static ino_t out_ino;

constexpr std::string_view prefix = "cat: ";
constexpr char usage_text[] = "usage: cat [-vsetu] [filename...]";

constexpr errno_text cat_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enxio, err_eacces,
    err_eisdir, err_enospc, err_enametoolong, err_eloop,
};

// What each byte becomes: up to four bytes, and how many of them count.
struct expansion {
    char bytes[4];
    uint32_t length;
};
static expansion expansions[256];

static void report_errno(const char *name)
{
    // -s silences only the permission text; the failure still counts.
    if (!(silent && errno == EACCES))
        report_errno_line(prefix, name, cat_errno_table);
    exit_status = 1;
}

static void build_expansions()
{
    for (unsigned v = 0; v < 256; ++v) {
        expansion &e = expansions[v];
        unsigned b = v;
        uint32_t n = 0;
        if (b == '\t') {
            if (show_tabs) {
                e.bytes[n++] = '^';
                b = 'I';
            }
        } else if (b == '\n') {
            if (mark_ends)
                e.bytes[n++] = '$';
        } else if (show_nonprinting && (b < 0x20 || b > 0x7e)) {
            if (b >= 0x80) {
                e.bytes[n++] = 'M';
                e.bytes[n++] = '-';
                b -= 0x80;
            }
            if (b <= 0x1f) {
                e.bytes[n++] = '^';
                b += 0x40;
            }
        }
        e.bytes[n++] = static_cast<char>(b);
        e.length = n;
    }
}

// Expands n input bytes into out; every byte gives at most four.
static size_t expand_block(const unsigned char *in, size_t n, char *out)
{
    char *o = out;
    for (size_t i = 0; i < n; ++i) {
        const expansion &e = expansions[in[i]];
        memcpy(o, e.bytes, 4);
        o += e.length;
    }
    return static_cast<size_t>(o - out);
}

static void cat_file(const char *name)
{
    ++operand_count;
    bool is_stdin = strcmp(name, "-") == 0;
    int fd = is_stdin ? 0 : open(name, O_RDONLY);
    if (fd < 0) {
        report_errno(name);
        return;
    }
    struct stat st;
    if (out_regular && fstat(fd, &st) == 0 && st.st_dev == out_dev && st.st_ino == out_ino) {
        (void)report(prefix, name, "input file is output file");
        exit_status = 1;
        if (!is_stdin)
            (void)close(fd); // nothing was read from it
        return;
    }
    bool plain = !show_nonprinting && !mark_ends && !show_tabs;
    unsigned char in[1024];
    char out[4096];
    for (;;) {
        ssize_t got = read(fd, in, sizeof in);
        if (got == 0)
            break;
        if (got < 0) {
            report_errno(name);
            break;
        }
        // Without -v, -e and -t every byte stands for itself.
        const void *block = in;
        size_t length = static_cast<size_t>(got);
        if (!plain) {
            length = expand_block(in, length, out);
            block = out;
        }
        if (!write_full(1, block, length)) {
            (void)report(prefix, name, "short write");
            exit_status = 1;
            break;
        }
    }
    if (!is_stdin)
        (void)close(fd); // read-only: nothing is lost if the close fails
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            continue;
        for (const char *p = arg + 1; *p; ++p) {
            switch (*p) {
            case 'v': show_nonprinting = 1; break;
            case 's': silent = 1; break;
            case 'e': mark_ends = 1; break;
            case 't': show_tabs = 1; break;
            case 'u': break;
            default:
                (void)report(prefix, nullptr, usage_text);
                return 1;
            }
        }
    }
    build_expansions();
    struct stat out;
    if (fstat(1, &out) == 0 && S_ISREG(out.st_mode)) {
        out_regular = true;
        out_dev = out.st_dev;
        out_ino = out.st_ino;
    }
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            cat_file(arg);
    }
    if (operand_count == 0)
        cat_file("-");
    return exit_status ? 255 : 0;
}
