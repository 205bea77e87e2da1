// df: reports the size, use and free space of mounted file systems.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

constexpr char prefix[] = "df: ";
constexpr char mounts_path[] = "/proc/mounts";
constexpr char header[] = "Filesystem           1k-blocks      Used Available Use% Mounted on\n";
constexpr uint32_t name_width = 20;
// Room for the blanks and figures between a line's two names.
constexpr size_t line_room = 200;

// The mount list, read to its end (it has no size to go by); null with
// errno when it can't be read.  *length gets the byte count.
static char *read_mounts(size_t *length)
{
    int fd = open(mounts_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    size_t room = 4096;
    size_t used = 0;
    char *data = static_cast<char *>(malloc(room + 1));
    while (data) {
        if (used == room) {
            char *grown = static_cast<char *>(realloc(data, room * 2 + 1));
            if (!grown) {
                free(data);
                data = nullptr;
                errno = ENOMEM;
                break;
            }
            data = grown;
            room *= 2;
        }
        ssize_t n = read(fd, data + used, room - used);
        if (n == 0)
            break;
        if (n < 0) {
            free(data);
            data = nullptr;
            break;
        }
        used += static_cast<size_t>(n);
    }
    close_keeping_errno(fd);
    if (data)
        data[used] = '\0';
    *length = used;
    return data;
}

static bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes a blank, tab, newline or backslash in a mount point as
// a backslash and three octal digits; decodes them in place.
static void decode_escapes(char *text)
{
    char *to = text;
    for (const char *from = text; *from;) {
        if (from[0] == '\\' && is_octal(from[1]) && is_octal(from[2]) && is_octal(from[3])) {
            *to++ = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 4;
        } else {
            *to++ = *from++;
        }
    }
    *to = '\0';
}

// The share of the space in use, in whole percent rounded up.
static uint64_t use_percent(uint64_t used, uint64_t avail)
{
    uint64_t hundredth = (used + avail) / 100;
    uint64_t q = hundredth ? avail / hundredth : 0;
    if (hundredth && q < 100)
        return 100 - q;
    // Below 100 blocks, or where the hundredth's rounding says nothing.
    uint64_t all = used + avail;
    return all ? (used * 100 + all - 1) / all : 0;
}

// Writes the line of the file system at mount point; 0 also when it has no
// size (no line), -1 with errno when statfs fails.  A table that can't be
// written in full is worthless in part: a lost output ends the run.
static int df_line(const char *name, const char *mount_point)
{
    struct statfs sf;
    if (statfs(mount_point, &sf) != 0)
        return -1;
    if (sf.f_blocks == 0)
        return 0;
    size_t name_len = strlen(name);
    ob_write_out_or_die("df", name, name_len);
    char figures[line_room];
    size_t n = 0;
    if (name_len >= name_width)
        figures[n++] = '\n';
    size_t pad = name_len >= name_width ? name_width : name_width - name_len;
    memset(figures + n, ' ', pad);
    n += pad;
    uint64_t unit = static_cast<uint64_t>(static_cast<int32_t>(sf.f_bsize / 512));
    uint64_t used = sf.f_blocks - sf.f_bfree;
    n += utoa_padded(figures + n, sf.f_blocks * unit / 2, 10);
    figures[n++] = ' ';
    n += utoa_padded(figures + n, used * unit / 2, 9);
    figures[n++] = ' ';
    n += utoa_padded(figures + n, sf.f_bavail * unit / 2, 9);
    figures[n++] = ' ';
    n += utoa_padded(figures + n, use_percent(used, sf.f_bavail), 3);
    figures[n++] = '%';
    figures[n++] = ' ';
    ob_write_out_or_die("df", figures, n);
    ob_write_out_or_die("df", mount_point, strlen(mount_point));
    ob_write_out_or_die("df", "\n", 1);
    return 0;
}

// Cuts the field that starts at at, up to the next blank or the line's end,
// and moves at past it; once the line has ended, the field is empty (end
// holds the NUL after the data).
static char *cut_field(char *&at, char *end, bool &line_end)
{
    if (line_end)
        return end;
    char *field = at;
    while (at < end && *at != ' ' && *at != '\n')
        ++at;
    line_end = at == end || *at == '\n';
    if (at < end)
        *at++ = '\0';
    return field;
}

// The first two fields of each record: the device and the mount point.
static void list_mounts(char *data, size_t length)
{
    char *end = data + length;
    for (char *at = data; at < end;) {
        bool line_end = false;
        char *device = cut_field(at, end, line_end);
        char *mount_point = cut_field(at, end, line_end);
        if (!line_end) {
            while (at < end && *at != '\n')
                ++at;
            if (at < end)
                ++at;
        }
        decode_escapes(mount_point);
        (void)df_line(device, mount_point); // a mount point that can't be asked gets no line
    }
}

// The table so far goes out ahead of the message about what, which names
// the error that stopped it; status 1.
static int fail_after_table(const char *what)
{
    int failure = errno;
    ob_flush_out_or_die("df");
    errno = failure;
    warn_errno(prefix, what);
    return 1;
}

int main(int argc, char **argv)
{
    // The table collects in the output buffer, flushed at the end.
    ob_write_out_or_die("df", header, sizeof header - 1);
    if (argc > 1) {
        if (df_line("-", argv[1]) != 0)
            return fail_after_table(argv[1]);
        ob_flush_out_or_die("df");
        return 0;
    }
    size_t length = 0;
    char *data = read_mounts(&length);
    if (!data)
        return fail_after_table(mounts_path);
    list_mounts(data, length);
    free(data);
    ob_flush_out_or_die("df");
    return 0;
}
