// head: prints the first lines or bytes of its inputs.
#include "common/errout.h"
#include "common/fd.h"
#include "common/output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

static uint64_t count = 10;
static bool bytes_mode;
static bool verbose;
static bool quiet;
static int stdin_uses;

constexpr std::string_view prefix = "head: ";
constexpr char usage_text[] = "usage: head [-vq] [-c bytes] [-n lines] [filename...]";

constexpr errno_text head_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_eacces,
    err_eisdir, err_erofs, err_enametoolong, err_eloop,
};

[[noreturn]] static void usage()
{
    (void)report(prefix, nullptr, usage_text);
    exit(1);
}

static void report_errno(const char *name)
{
    report_errno_line(prefix, name, head_errno_table);
    exit_status = 1;
}

// Output that can't be written ends the run: the rest would be lost too.
static void put_out(const char *bytes, size_t n)
{
    write_out_or_die("head", bytes, n);
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A count that does not fit stays at the largest one: "all of it".
static uint64_t times_saturated(uint64_t v, uint64_t factor)
{
    return v > UINT64_MAX / factor ? UINT64_MAX : v * factor;
}

// Digits, then an optional unit letter that selects bytes.
static void parse_count(const char *text)
{
    count = 0;
    const char *p = text;
    for (; is_digit(*p); ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        uint64_t tens = times_saturated(count, 10);
        count = tens > UINT64_MAX - digit ? UINT64_MAX : tens + digit;
    }
    if (*p == '\0')
        return;
    bytes_mode = true;
    switch (*p) {
    case 'b': count = times_saturated(count, 512); break;
    case 'k': count = times_saturated(count, 1024); break;
    case 'm': count = times_saturated(count, 1048576); break;
    default: usage();
    }
}

// Reads until `wanted` bytes have come or the input ends; a short read of
// a pipe does not end it.
static void head_bytes(const char *name, int fd, char *buf, size_t size)
{
    uint64_t wanted = count;
    while (wanted > 0) {
        size_t ask = wanted < size ? static_cast<size_t>(wanted) : size;
        ssize_t got = read(fd, buf, ask);
        if (got == 0)
            return;
        if (got < 0) {
            report_errno(name);
            return;
        }
        put_out(buf, static_cast<size_t>(got));
        wanted -= static_cast<uint64_t>(got);
    }
}

static void head_lines(const char *name, int fd, char *buf)
{
    if (count == 0)
        return;
    uint64_t newlines = 0;
    for (;;) {
        ssize_t got = read(fd, buf, 4096);
        if (got == 0)
            return;
        if (got < 0) {
            report_errno(name);
            return;
        }
        const char *end = buf + got;
        for (const char *p = buf; (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p))));) {
            ++p;
            if (++newlines == count) {
                put_out(buf, static_cast<size_t>(p - buf));
                return;
            }
        }
        put_out(buf, static_cast<size_t>(got));
    }
}

static void head_fd(const char *name, int fd)
{
    if (verbose) {
        // Headers go to standard error so that standard output holds the data alone.
        (void)write(2, "==> ", 4);
        (void)write(2, name, strlen(name));
        (void)write(2, " <==\n", 5);
    }
    char buf[32768];
    if (bytes_mode)
        head_bytes(name, fd, buf, sizeof buf);
    else
        head_lines(name, fd, buf);
}

static void head_file(const char *name)
{
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        report_errno(name);
        return;
    }
    head_fd(name, fd);
    close_input(fd);
}

// Takes every option, wherever it stands; option words and their values
// become null in argv, so that only file operands and "-" remain.
static int scan_options(int argc, char **argv)
{
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (arg[0] != '-') {
            ++files;
            continue;
        }
        argv[i] = nullptr;
        if (arg[1] == '\0') {
            ++stdin_uses;
            continue;
        }
        for (const char *p = arg + 1; *p; ++p) {
            if (*p == 'v') {
                verbose = true;
            } else if (*p == 'q') {
                quiet = true;
            } else if (is_digit(*p)) {
                parse_count(p);
                break;
            } else if (*p == 'c' || *p == 'n') {
                bytes_mode = *p == 'c';
                const char *value = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!value || !is_digit(value[0]))
                    usage();
                argv[i] = nullptr;
                parse_count(value);
                break;
            } else {
                usage();
            }
        }
    }
    return files;
}

int main(int argc, char **argv)
{
    int files = scan_options(argc, argv);
    if (files == 0 && stdin_uses == 0)
        stdin_uses = 1;
    if (files >= 2)
        verbose = true;
    if (quiet)
        verbose = false;
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            head_file(argv[i]);
    for (int i = 0; i < stdin_uses; ++i)
        head_fd("standard input", 0);
    return exit_status;
}
