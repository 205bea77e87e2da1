// mount: mounts a file system or a file-system table entry, or lists the mounts.
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include "platform/error_text.h"
#include "platform/root_calls.h"

static constexpr char banner[] = "qor-mount 0.1\nman 8 mount\n";
static constexpr char fstab_path[] = "/system/etc/fstab";
static constexpr char mounts_path[] = "/proc/mounts";
static constexpr char filesystems_path[] = "/proc/filesystems";
static constexpr size_t data_room = 100; // the data string and its NUL
static constexpr size_t line_room = 100; // a table line, without its NUL

// One open table: a mapping of the file, or a heap copy of a kernel table
// that can't be sized by seeking.
struct file_buf {
    int32_t fd;
    int64_t size;
    int64_t pos;
    char *data;
    bool malloced;
};

// The first four fields of a table line, pointing into line_buf.
struct mount_entry {
    char *dev;
    char *dir;
    char *type;
    char *opts;
};

// A known option word changes the flags to (flags & and_mask) | or_value.
struct mount_option {
    const char *word;
    uint64_t and_mask;
    uint64_t or_value;
};

static constexpr uint64_t all = ~uint64_t{0};

static constexpr mount_option mount_options[] = {
    {"async", all & ~uint64_t{MS_SYNCHRONOUS}, 0},
    {"atime", all & ~uint64_t{MS_NOATIME}, 0},
    {"defaults", all, 0},
    {"noauto", all, 0},
    {"dev", all & ~uint64_t{MS_NODEV}, 0},
    {"diratime", all & ~uint64_t{MS_NODIRATIME}, 0},
    {"exec", all & ~uint64_t{MS_NOEXEC}, 0},
    {"noatime", all, MS_NOATIME},
    {"nodev", all, MS_NODEV},
    {"nodiratime", all, MS_NODIRATIME},
    {"noexec", all, MS_NOEXEC},
    {"nosuid", all, MS_NOSUID},
    {"remount", all, MS_REMOUNT},
    {"ro", all, MS_RDONLY},
    {"rw", all & ~uint64_t{MS_RDONLY}, 0},
    {"suid", all & ~uint64_t{MS_NOSUID}, 0},
    {"sync", all, MS_SYNCHRONOUS},
    {"bind", all, MS_BIND},
    {"move", all, MS_MOVE},
};

// Mounts of these kinds act on a mount that exists; the kernel takes no
// file-system type for them.
static constexpr uint64_t no_type_needed = MS_BIND | MS_REMOUNT | MS_MOVE;

static char line_buf[line_room + 1];
static char *token_pos;
static mount_entry entry;
// The option words that the table does not know, for the file system itself.
static char data_string[data_room];

static void put(int fd, const char *s)
{
    (void)write(fd, s, strlen(s)); // notes and record lines are not checked
}

// Counts the bytes of a file that reports no size, by reading it through.
static int64_t count_bytes(int fd)
{
    char scratch[100];
    int64_t count = 0;
    for (;;) {
        ssize_t n = read(fd, scratch, sizeof scratch);
        if (n <= 0)
            return count;
        count += n;
    }
}

// A kernel table: counted, then read again into a buffer of that size.
// Only the bytes that the second reading delivered are kept.
static bool copy_kernel_table(file_buf *fb, const char *path)
{
    int64_t count = count_bytes(fb->fd);
    close_input(fb->fd);
    fb->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fb->fd < 0)
        return false;
    fb->data = static_cast<char *>(malloc(static_cast<size_t>(count) + 1));
    if (!fb->data) {
        close_keeping_errno(fb->fd);
        return false;
    }
    int64_t got = 0;
    while (got < count) {
        ssize_t n = read(fb->fd, fb->data + got, static_cast<size_t>(count - got));
        if (n <= 0)
            break;
        got += n;
    }
    fb->data[got] = '\0';
    fb->size = got;
    fb->malloced = true;
    return true;
}

static file_buf *open_file(const char *path)
{
    file_buf *fb = static_cast<file_buf *>(malloc(sizeof(file_buf)));
    if (!fb)
        return nullptr;
    *fb = {open(path, O_RDONLY | O_CLOEXEC), 0, 0, nullptr, false};
    if (fb->fd < 0) {
        free(fb);
        return nullptr;
    }
    off_t end = lseek(fb->fd, 0, SEEK_END);
    if (end > 0) {
        void *map = mmap(nullptr, static_cast<size_t>(end), PROT_READ, MAP_PRIVATE, fb->fd, 0);
        if (map == MAP_FAILED) {
            close_keeping_errno(fb->fd);
            free(fb);
            return nullptr;
        }
        fb->data = static_cast<char *>(map);
        fb->size = end;
        return fb;
    }
    // The kernel's tables give no size (or 0; the descriptor is still at
    // the start): they are read instead, and an empty file reads as a
    // table without lines.
    if (!copy_kernel_table(fb, path)) {
        free(fb);
        return nullptr;
    }
    return fb;
}

static void close_file(file_buf *fb)
{
    if (fb->malloced)
        free(fb->data);
    else
        (void)munmap(fb->data, static_cast<size_t>(fb->size)); // the run goes on without it
    close_input(fb->fd);
    free(fb);
}

// The next line, at most line_room bytes (a longer one goes on as the next
// line); false at the end of the contents or at a NUL byte in them.
static bool fb_read_line(file_buf *fb, char *line)
{
    size_t n = 0;
    while (n < line_room) {
        if (fb->pos >= fb->size || fb->data[fb->pos] == '\0') {
            line[n] = '\0';
            return n > 0;
        }
        char c = fb->data[fb->pos++];
        if (c == '\n') {
            line[n] = '\0';
            return true;
        }
        line[n++] = c;
    }
    line[n] = '\0';
    return true;
}

static bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Every white-space byte ends a token; the text after the last one is not
// a token.
static char *next_token(char *s)
{
    if (s)
        token_pos = s;
    for (char *p = token_pos; *p; ++p) {
        if (is_space(*p)) {
            *p = '\0';
            char *start = token_pos;
            token_pos = p + 1;
            return start;
        }
    }
    return nullptr;
}

// The next line that is no comment and has four fields; a shorter line is
// skipped.
static mount_entry *next_entry(file_buf *fb)
{
    while (fb_read_line(fb, line_buf)) {
        if (line_buf[0] == '#')
            continue;
        char *dev = next_token(line_buf);
        char *dir = dev ? next_token(nullptr) : nullptr;
        char *type = dir ? next_token(nullptr) : nullptr;
        char *opts = type ? next_token(nullptr) : nullptr;
        if (opts) {
            entry = {dev, dir, type, opts};
            return &entry;
        }
    }
    return nullptr;
}

enum class table_line { entry, end, unreadable };

// The next entry of the file-system table, which mount must read as it was
// meant: a line of fewer than four fields each followed by white space, with
// an empty field (two blanks in a row, a blank in front), or longer than
// 100 bytes is unreadable, not skipped; line_no counts the lines. Comments
// and blank lines are skipped.
static table_line next_fstab_entry(file_buf *fb, int &line_no)
{
    while (fb_read_line(fb, line_buf)) {
        ++line_no;
        bool cut = strlen(line_buf) == line_room && fb->pos < fb->size &&
                   fb->data[fb->pos] != '\n' && fb->data[fb->pos] != '\0';
        if (line_buf[0] == '#') {
            while (cut && fb->pos < fb->size && fb->data[fb->pos] != '\n')
                ++fb->pos; // the rest of a long comment
            continue;
        }
        const char *c = line_buf;
        while (is_space(*c))
            ++c;
        if (*c == '\0' && !cut)
            continue;
        char *dev = next_token(line_buf);
        char *dir = dev ? next_token(nullptr) : nullptr;
        char *type = dir ? next_token(nullptr) : nullptr;
        char *opts = type ? next_token(nullptr) : nullptr;
        if (cut || !opts || !*dev || !*dir || !*type || !*opts)
            return table_line::unreadable;
        entry = {dev, dir, type, opts};
        return table_line::entry;
    }
    return table_line::end;
}

[[noreturn]] static void unreadable_line(int line_no)
{
    char digits[24];
    digits[utoa_dec(digits, static_cast<uint64_t>(line_no))] = '\0';
    put(2, "mount: can't read line ");
    put(2, digits);
    put(2, " of ");
    put(2, fstab_path);
    put(2, "\n");
    exit(1);
}

static const mount_option *find_option(const char *word)
{
    for (const mount_option &row : mount_options)
        if (strcmp(row.word, word) == 0)
            return &row;
    return nullptr;
}

// Known words change flags; the others are written into data from offset
// start on (joined by a comma to what stands before), while they fit.
static void parse_options(char *opts, uint64_t &flags, char *data, size_t start)
{
    size_t used = start;
    char *word = opts;
    for (;;) {
        char *comma = strchr(word, ',');
        if (comma)
            *comma = '\0';
        if (*word) {
            if (const mount_option *row = find_option(word)) {
                flags = (flags & row->and_mask) | row->or_value;
            } else {
                size_t len = strlen(word);
                size_t join = used > 0 ? 1 : 0;
                if (used + join + len + 1 > data_room)
                    return;
                if (join)
                    data[used] = ',';
                memcpy(data + used + join, word, len);
                used += join + len;
                data[used] = '\0';
                if (used + 1 == data_room)
                    return;
            }
        }
        if (!comma)
            return;
        word = comma + 1;
    }
}

// The record line of a mount made.  /proc/mounts is normally not
// writable: the mount stands all the same.
static void append_record(const char *dev, const char *dir, const char *type, uint64_t flags,
                          const char *data)
{
    int fd = open(mounts_path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    put(fd, dev);
    put(fd, " ");
    put(fd, dir);
    put(fd, " ");
    put(fd, type ? type : "none");
    put(fd, (flags & MS_RDONLY) ? " ro," : " rw,");
    put(fd, data);
    put(fd, " 0 0\n");
    (void)close(fd); // the record is a courtesy; the mount is made
}

// 0 when the file system is mounted (or was already), -1 otherwise.
static int try_mount(const char *dev, const char *dir, const char *type, uint64_t flags,
                     const char *data, bool record)
{
    if (!running_as_root() || mount(dev, dir, type, flags, data) != 0) {
        if (errno == EROFS) {
            put(2, dev);
            put(2, " is write-proteced, mounting read-only\n"); // sic: scripts match this spelling
            flags |= MS_RDONLY;
            if (mount(dev, dir, type, flags, data) == 0) {
                if (record)
                    append_record(dev, dir, type, flags, data);
                return 0;
            }
        }
        if (errno != EBUSY)
            return -1;
        put(2, dev);
        put(2, " is already mounted\n");
        return 0;
    }
    if (record)
        append_record(dev, dir, type, flags, data);
    return 0;
}

// "auto": every type of /proc/filesystems in turn, until one mounts.
static int probe_types(const char *dev, const char *dir, uint64_t flags, const char *data,
                       bool record)
{
    file_buf *fb = open_file(filesystems_path);
    if (!fb)
        return -1;
    char line[line_room + 1];
    while (fb_read_line(fb, line)) {
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char *tab = strchr(line, '\t');
        if (try_mount(dev, dir, tab ? tab + 1 : line, flags, data, record) == 0) {
            close_file(fb);
            return 0;
        }
    }
    int saved = errno;
    close_file(fb);
    errno = saved;
    return -1;
}

static int do_mount(const char *dev, const char *dir, const char *type, uint64_t flags,
                    const char *data, bool record)
{
    if (!type && !(flags & no_type_needed)) {
        put(2, "mount: no file-system type given (-t)\n");
        return 1;
    }
    int rc = type && strcmp(type, "auto") == 0 ? probe_types(dev, dir, flags, data, record)
                                       : try_mount(dev, dir, type, flags, data, record);
    if (rc == 0)
        return 0;
    const char *text = error_text(errno);
    put(2, "mounting ");
    put(2, dev);
    put(2, " failed: ");
    put(2, text);
    put(2, "\n");
    return 1;
}

// -a: the first entry of the table, or the first of the given type.
static int mount_table_entry(const char *type, uint64_t flags, bool record)
{
    file_buf *fb = open_file(fstab_path);
    if (!fb)
        return 0;
    int line_no = 0;
    table_line got;
    while ((got = next_fstab_entry(fb, line_no)) == table_line::entry && type &&
           strcmp(entry.type, type) != 0) {
    }
    close_file(fb); // the entry lives in the line buffer
    if (got == table_line::unreadable)
        unreadable_line(line_no);
    if (got == table_line::end)
        return 0;
    parse_options(entry.opts, flags, data_string, strlen(data_string));
    return do_mount(entry.dev, entry.dir, entry.type, flags, data_string, record);
}

// One operand: the table entry whose mount point it names.
static int mount_by_dir(const char *device, const char *type, uint64_t flags, bool record)
{
    const char *dev = device;
    const char *dir = nullptr;
    if (file_buf *fb = open_file(fstab_path)) {
        int line_no = 0;
        table_line got;
        while ((got = next_fstab_entry(fb, line_no)) == table_line::entry) {
            if (strcmp(entry.dir, device) == 0) {
                dev = entry.dev;
                dir = entry.dir;
                type = entry.type;
                parse_options(entry.opts, flags, data_string, strlen(data_string));
                break;
            }
        }
        close_file(fb); // the entry lives in the line buffer
        if (got == table_line::unreadable)
            unreadable_line(line_no);
    }
    return do_mount(dev, dir, type, flags, data_string, record);
}

static bool put_out(const char *s)
{
    return write_full(1, s, strlen(s));
}

static int list_mounts(const char *type)
{
    file_buf *fb = open_file(mounts_path);
    if (!fb)
        return 0;
    int status = 0;
    while (mount_entry *e = next_entry(fb)) {
        if (type && strcmp(e->type, type) != 0)
            continue;
        if (!(put_out(e->dev) && put_out(" on ") && put_out(e->dir) && put_out(" type ") &&
              put_out(e->type) && put_out(" (") && put_out(e->opts) && put_out(")\n"))) {
            status = report_stdout_error("mount");
            break;
        }
    }
    close_file(fb);
    return status;
}

[[noreturn]] static void missing_value(const char *option)
{
    put(2, "mount: ");
    put(2, option);
    put(2, " needs an argument\n");
    exit(1);
}

int main(int argc, char **argv)
{
    uint64_t flags = 0;
    const char *type = nullptr;
    const char *device = nullptr;
    const char *dir = nullptr;
    bool table_mode = false;
    bool record = true;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (arg[0] != '-') {
            if (!device)
                device = arg;
            else
                dir = arg;
            continue;
        }
        switch (arg[1]) {
        case 'a': table_mode = true; break;
        case 'n': record = false; break;
        case 'r': flags |= MS_RDONLY; break;
        case 'w': flags &= ~uint64_t{MS_RDONLY}; break;
        case 't':
            if (i + 1 >= argc)
                missing_value("-t");
            type = argv[++i];
            break;
        case 'o':
            if (i + 1 >= argc)
                missing_value("-o");
            parse_options(argv[++i], flags, data_string, 0);
            break;
        default:
            (void)write(2, banner, sizeof banner - 1); // the status says it
            return 1;
        }
    }
    if (table_mode)
        return mount_table_entry(type, flags, record);
    if (device && dir)
        return do_mount(device, dir, type, flags, data_string, record);
    if (device)
        return mount_by_dir(device, type, flags, record);
    return list_mounts(type);
}
