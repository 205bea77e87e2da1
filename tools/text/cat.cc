// cat: copies its inputs to standard output, optionally showing tabs, line
// ends and non-printing bytes.
#include "common/copy.h"
#include "common/errout.h"
#include "common/fd.h"
#include "common/output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

static bool show_nonprinting; // -v
static bool mark_ends;        // -e
static bool show_tabs;        // -t
static bool silent;           // -s
static int operand_count;
// Standard output when it is a regular file: an input that is the same
// file would be read back as it is written, growing it without end.
static bool out_regular;
static dev_t out_dev;
static ino_t out_ino;

constexpr std::string_view prefix = "cat: ";
// The status of a run in which an operand failed: 255, not 1, as scripts
// that call cat expect.
constexpr int status_operand_failed = 255;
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

// Every input byte expands to at most four output bytes.
static unsigned char in_block[131072];
static char out_block[4 * sizeof in_block];

static void report_errno(const char *name)
{
    // -s silences only the permission text; the failure still counts.
    if (!(silent && errno == EACCES))
        report_errno_line(prefix, name, cat_errno_table);
    exit_status = 1;
}

// Output that took less than an input gave: that input fails, and the run.
static void report_short_write(const char *name)
{
    report_lost_output({prefix, name, ": short write"});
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

// Without -v, -e and -t every byte stands for itself, and the kernel may
// move the bytes itself (common/copy.h); what a read of a pipe or a terminal
// would take is passed on as soon as it comes.
static void copy_plain(int fd, mode_t mode, const char *name)
{
    byte_copy c = start_copy(fd, mode, 1, reinterpret_cast<char *>(in_block), sizeof in_block);
    copy_span(c, UINT64_MAX);
    if (c.fault == copy_fault::read) {
        report_errno(name);
    } else if (c.fault == copy_fault::write) {
        report_short_write(name);
    }
}

// -v, -e and -t: one write of the expanded bytes for each block read, as
// soon as it is read.
static void copy_expanded(int fd, const char *name)
{
    for (;;) {
        ssize_t got = read(fd, in_block, sizeof in_block);
        if (got == 0)
            return;
        if (got < 0) {
            report_errno(name);
            return;
        }
        size_t length = expand_block(in_block, static_cast<size_t>(got), out_block);
        if (!write_full(1, out_block, length)) {
            report_short_write(name);
            return;
        }
    }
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
    if (fstat(fd, &st) < 0)
        st.st_mode = 0; // not known: copied as it reads
    if (out_regular && S_ISREG(st.st_mode) && st.st_dev == out_dev && st.st_ino == out_ino) {
        (void)report(prefix, name, "input file is output file");
        exit_status = 1;
    } else if (show_nonprinting || mark_ends || show_tabs) {
        copy_expanded(fd, name);
    } else {
        copy_plain(fd, st.st_mode, name);
    }
    if (!is_stdin)
        close_input(fd);
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            continue;
        for (const char *p = arg + 1; *p; ++p) {
            switch (*p) {
            case 'v': show_nonprinting = true; break;
            case 's': silent = true; break;
            case 'e': mark_ends = true; break;
            case 't': show_tabs = true; break;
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
    return exit_status ? status_operand_failed : 0;
}
