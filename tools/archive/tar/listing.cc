// tar's listing line: the member's name, or its mode, owner, size, time
// and name, as the reader and the writer print it.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/numtext.h"
#include "common/outbuf.h"
#include "common/printable.h"
#include "platform/zone.h"
#include "tools/archive/tar/tar.h"

namespace tar {

bool listing_failed;

static outbuf *list_out;
// The listing goes to a terminal: what the archive says is shown as text.
static bool screen;
// The running widths of the owner and size columns: they only grow.
static int owner_width = 6;
static int size_width = 5;

static void perm_rwx(unsigned bits, char *out)
{
    out[0] = bits & 4 ? 'r' : '-';
    out[1] = bits & 2 ? 'w' : '-';
    out[2] = bits & 1 ? 'x' : '-';
}

static void mode_string(mode_t mode, char *out)
{
    char type;
    switch (mode & S_IFMT) {
    case 0:
    case S_IFREG: type = '-'; break;
    case S_IFDIR: type = 'd'; break;
    case S_IFCHR: type = 'c'; break;
    case S_IFBLK: type = 'b'; break;
    case S_IFIFO: type = 'p'; break;
    case S_IFLNK: type = 'l'; break;
    case S_IFSOCK: type = 's'; break;
    default: type = '?'; break;
    }
    out[0] = type;
    perm_rwx((mode >> 6) & 7, out + 1);
    perm_rwx((mode >> 3) & 7, out + 4);
    perm_rwx(mode & 7, out + 7);
    if (mode & S_ISUID)
        out[3] = mode & S_IXUSR ? 's' : 'S';
    if (mode & S_ISGID)
        out[6] = mode & S_IXGRP ? 's' : 'S';
}

static void put_two(char *out, int v)
{
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

// YYYY-MM-DD HH:MM:SS, a blank and a NUL (21 bytes).
static void time_string(time_t seconds, char *out)
{
    struct tm tm;
    if (!plat_localtime_r(&seconds, &tm))
        tm = {};
    // The last years localtime knows have no year number that fits an int.
    int year = static_cast<int>(((tm.tm_year + int64_t{1900}) % 10000 + 10000) % 10000);
    put_two(out, year / 100);
    put_two(out + 2, year % 100);
    out[4] = '-';
    put_two(out + 5, tm.tm_mon + 1);
    out[7] = '-';
    put_two(out + 8, tm.tm_mday);
    out[10] = ' ';
    put_two(out + 11, tm.tm_hour);
    out[13] = ':';
    put_two(out + 14, tm.tm_min);
    out[16] = ':';
    put_two(out + 17, tm.tm_sec);
    out[19] = ' ';
    out[20] = '\0';
}

// One piece of a line; the rest of the piece is dropped at the first byte
// the writer refuses, and the run will end with a failure.  On a terminal
// each byte that is a control byte or no part of a printable UTF-8
// character shows as '?', as ls shows names, so that the names an archive
// holds can't drive the terminal; elsewhere every byte is as it is.
static void list_put(const char *text, size_t count)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < count;) {
        int length = screen ? printable_length(bytes + i, count - i) : 1;
        size_t end = i + (length > 0 ? static_cast<size_t>(length) : 1);
        for (; i < end; ++i)
            if (ob_putc(list_out, length > 0 ? text[i] : '?') < 0) {
                listing_failed = true;
                return;
            }
    }
}

static void tar_out_puts(const char *text)
{
    list_put(text, strlen(text));
}

static void list_blanks(int count)
{
    for (int i = 0; i < count; ++i)
        list_put(" ", 1);
}

static int owner_text(const struct stat &st, const tar_header &h, char *out)
{
    int n;
    if (h.uname[0]) {
        size_t len = strnlen(h.uname, sizeof h.uname);
        memcpy(out, h.uname, len);
        n = static_cast<int>(len);
        out[n++] = '/';
        if (h.gname[0]) {
            len = strnlen(h.gname, sizeof h.gname);
            memcpy(out + n, h.gname, len);
            n += static_cast<int>(len);
        } else {
            n += static_cast<int>(utoa_dec(out + n, st.st_gid));
        }
    } else {
        n = static_cast<int>(utoa_dec(out, st.st_uid));
        out[n++] = '/';
        n += static_cast<int>(utoa_dec(out + n, st.st_gid));
    }
    return n;
}

static int size_text(const struct stat &st, char *out)
{
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        int n = static_cast<int>(utoa_dec(out, major(st.st_rdev)));
        out[n++] = ',';
        return n + static_cast<int>(utoa_dec(out + n, minor(st.st_rdev)));
    }
    return static_cast<int>(utoa_dec(out, static_cast<uint64_t>(st.st_size)));
}

// The listing line of one member, written with one write when complete.
void tar_list(const struct stat &st, const tar_header &h, const char *name, const char *target)
{
    if (h.typeflag == type_long_link || h.typeflag == type_long_name)
        return;
    if (!list_out) {
        list_out = archive_fd == 1 ? ob_stderr : ob_stdout;
        screen = isatty(list_out->fd);
    }
    if (verbosity == 0)
        return;
    if (verbosity >= 2) {
        char text[80];
        mode_string(st.st_mode, text);
        list_put(text, 10);
        list_put(" ", 1);
        int n = owner_text(st, h, text);
        if (n > owner_width)
            owner_width = n;
        list_put(text, static_cast<size_t>(n));
        list_blanks(owner_width - n + 1);
        n = size_text(st, text);
        if (n > size_width)
            size_width = n;
        list_blanks(size_width - n);
        list_put(text, static_cast<size_t>(n));
        list_put(" ", 1);
        time_string(st.st_mtime, text);
        tar_out_puts(text);
    }
    tar_out_puts(name);
    if (verbosity >= 2) {
        if (h.typeflag == type_hard_link) {
            tar_out_puts(" link to ");
            tar_out_puts(target);
        } else if (S_ISLNK(st.st_mode)) {
            tar_out_puts(" -> ");
            tar_out_puts(target);
        }
    }
    if (ob_putc(list_out, '\n') < 0 || ob_flush(list_out) < 0)
        listing_failed = true;
}

}
