// tar: creates, lists and extracts tar archives, optionally through a compressor.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/errout.h"
#include "common/numtext.h"
#include "common/outbuf.h"
#include "platform/error_text.h"
#include "platform/walk.h"

namespace {

enum class tar_command { create, extract, list };

// Settings, set once from the command line.
int verbosity;                      // 0 no listing, 1 names, 2 or more long lines
int compress;                       // 0 none, 1 compress_prog, 2 bzip2
const char *compress_prog = "gzip"; // null: the option word named no program
bool unlink_first;
uid_t euid;

// The archive: standard output or the file when creating (then the pipe to
// the compressor under the same number), descriptor 0 when reading.
int archive_fd = -1;
pid_t compressor_pid = -1;

// One accepted line of the user or group file.
struct id_entry {
    char *name;
    uint32_t id_value;
    id_entry *next;
};
id_entry *user_ids;
id_entry *group_ids;

outbuf *list_out;
bool listing_failed;

// The member writer.  The archive's bytes collect in out_buf and go out in
// large writes; only large files go straight from file to archive.
uint64_t archive_bytes;
char out_buf[65536];
size_t out_len;
char link_target[4097];
struct link_entry {
    char *name;
    dev_t dev;
    ino_t ino;
    link_entry *next;
};
link_entry *hard_links;
char cwd_text[4096];
size_t cwd_len;

// The reader.  The archive is read through in_buf when nothing but tar can
// miss the bytes read ahead: from a regular file (the offset is set back at
// the end) or from the decompressor.
char in_buf[65536];
size_t in_pos;
size_t in_len;
bool in_buffered;
char member_name[4097];
bool pre_posix_warned;
int owner_width = 6;
int size_width = 5;

// Symbolic links that this run extracted: no later member is resolved
// through one of them, so that nothing lands outside the directory.
struct made_link {
    dev_t dev;
    ino_t ino;
    made_link *next;
};
made_link *made_links;

// The directory of the last member's parent path, kept while no extracted
// entry can have changed what that path names.
char cached_parent[4097];
int cached_parent_fd = -1;

// The header block.
struct tar_header {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[8]; // magic and version
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char pad[12];
};
static_assert(sizeof(tar_header) == 512);

constexpr size_t block = 512;
constexpr size_t record = 10240;
constexpr size_t long_text_max = 4096;
// Member data is read in pieces of this size.
constexpr size_t data_piece = 131072;
// Files up to this size are read into the output buffer, larger ones sent.
constexpr size_t small_file_max = 32768;
constexpr int resolve_failed = -1;
constexpr int resolve_refused = -2;
constexpr int max_links = 40;

constexpr char msg_usage[] = "usage: tar czvf file.tar.gz filename...\n       tar xzvUf file.tar.gz\n";
constexpr char msg_unknown_command[] = "unknown command, expected [ctx]\n";
constexpr char msg_open_archive[] = "could not open tar file\n";
constexpr char msg_chdir[] = "chdir";
constexpr char msg_pipe[] = "pipe failed\n";
constexpr char msg_fork[] = "could not fork to exec gzip/bzip2";
constexpr char msg_dup2[] = "dup2 failed\n";
constexpr char msg_execvp[] = "could not execvp gzip/bzip2";
constexpr char msg_compressor_failed[] = "compressor failed\n";
constexpr char msg_short_write[] = "short write\n";
constexpr char msg_write_error[] = "write error!\n";
constexpr char msg_early_eof[] = "early eof!\n";
constexpr char msg_read_error[] = "read error!\n";
constexpr char msg_unexpected_end[] = "unexpected end of tar file\n";
constexpr char msg_pre_posix[] = "tar: warning: pre-POSIX tar file!\n";
constexpr char msg_not_tar[] = "tar: this does not look like a tar file to me\n";
constexpr char msg_bad_extension[] = "invalid GNU extension tar header\n";
constexpr char msg_short_link[] = "short read in link target";
constexpr char msg_short_name[] = "short read in long file name";
constexpr char msg_short_data[] = "short read reading file data";
constexpr char msg_listing_failed[] = "could not write listing\n";
constexpr char text_dotdot[] = "name contains \"..\"";
constexpr char text_target_dotdot[] = "link target contains \"..\"";
constexpr char text_made_link[] = "path leads through a symbolic link from the archive";

constexpr char zero_bytes[record] = {};

[[noreturn]] void tar_die(const char *message)
{
    (void)eputs(message); // nothing better to do when standard error fails
    (void)close(0);       // a decompressor still writing ends on the broken pipe
    exit(1);
}

// "Could not ", what, " \"", path, "\": ", text and "\n".
void tar_warn_text(const char *what, const char *path, const char *text)
{
    // Diagnostics are not checked: there is nowhere else to report them.
    (void)write(2, "Could not ", 10);
    (void)write(2, what, strlen(what));
    (void)write(2, " \"", 2);
    (void)write(2, path, strlen(path));
    (void)write(2, "\": ", 3);
    (void)write(2, text, strlen(text));
    (void)write(2, "\n", 1);
}

void tar_warn(const char *what, const char *path)
{
    tar_warn_text(what, path, error_text(errno));
}

// A missing or unreadable file that the archive leaves out fails the run.
void tar_warn_left_out(const char *what, const char *path)
{
    tar_warn(what, path);
    exit_status = 1;
}

// ---- user and group id lists ----

void add_id_line(const char *line, const char *end, id_entry *&head, int colons)
{
    const char *colon[8];
    int count = 0;
    for (const char *p = line; p < end; ++p) {
        if (*p != ':')
            continue;
        if (count < 8)
            colon[count] = p;
        ++count;
    }
    if (count != colons)
        return;
    uint32_t id = 0;
    for (const char *p = colon[1] + 1; p < colon[2]; ++p) {
        if (*p < '0' || *p > '9')
            return;
        id = id * 10 + static_cast<uint32_t>(*p - '0');
    }
    char *name = strndup(line, static_cast<size_t>(colon[0] - line));
    if (!name)
        return;
    id_entry *e = static_cast<id_entry *>(malloc(sizeof(id_entry)));
    if (!e) {
        free(name);
        return;
    }
    *e = {name, id, head};
    head = e;
}

// Reads a user or group file once; a later line wins over an earlier one
// because each entry goes in front.  Failures leave the list as it is.
void load_id_list(const char *path, id_entry *&head, int colons)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    off_t size = lseek(fd, 0, SEEK_END);
    void *map = MAP_FAILED;
    if (size > 0)
        map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    (void)close(fd); // read only: nothing can be lost
    if (map == MAP_FAILED)
        return;
    const char *p = static_cast<const char *>(map);
    const char *end = p + size;
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *line_end = nl ? nl : end;
        add_id_line(p, line_end, head, colons);
        p = nl ? nl + 1 : end;
    }
    (void)munmap(map, static_cast<size_t>(size)); // the run needs no more of it
}

const char *name_of_id(const id_entry *list, uint32_t id)
{
    for (; list; list = list->next)
        if (list->id_value == id)
            return list->name;
    return nullptr;
}

bool id_of_name(const id_entry *list, const char *name, uint32_t &id)
{
    for (; list; list = list->next)
        if (strcmp(list->name, name) == 0) {
            id = list->id_value;
            return true;
        }
    return false;
}

// ---- exact-count reading and writing ----

ssize_t read_full(int fd, void *buf, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, static_cast<char *>(buf) + done, count - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Continues short counts; false when the bytes could not all be written.
[[nodiscard]] bool write_all(int fd, const void *buf, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, static_cast<const char *>(buf) + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint64_t round_block(uint64_t n)
{
    return (n + block - 1) / block * block;
}

// Reads count bytes of the archive as read_full does.
ssize_t archive_read(void *buf, size_t count)
{
    if (!in_buffered)
        return read_full(0, buf, count);
    auto *dest = static_cast<char *>(buf);
    size_t done = 0;
    while (done < count) {
        if (in_pos == in_len) {
            if (count - done >= sizeof in_buf) {
                ssize_t n = read_full(0, dest + done, count - done);
                return n < 0 ? -1 : static_cast<ssize_t>(done) + n;
            }
            ssize_t n = read(0, in_buf, sizeof in_buf);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            in_pos = 0;
            in_len = static_cast<size_t>(n);
        }
        size_t take = in_len - in_pos < count - done ? in_len - in_pos : count - done;
        memcpy(dest + done, in_buf + in_pos, take);
        in_pos += take;
        done += take;
    }
    return static_cast<ssize_t>(done);
}

void start_reading()
{
    struct stat st;
    in_buffered = compressor_pid > 0 || (fstat(0, &st) == 0 && S_ISREG(st.st_mode));
}

// Leaves a regular file's offset right after the last block that was used.
void stop_reading()
{
    if (in_buffered && compressor_pid <= 0 && in_len > in_pos)
        // Only a reader after tar would notice; tar itself is done.
        (void)lseek(0, -static_cast<off_t>(in_len - in_pos), SEEK_CUR);
}

// ---- number fields ----

// Octal digits filled with '0' to the field's width less its NUL.  A value
// with more digits (or below zero) takes the base-256 form, the top bit of
// the first byte set, so that it never spills into the next field.
void put_number(char *field, size_t width, int64_t value)
{
    size_t digits = width - 1;
    uint64_t v = static_cast<uint64_t>(value);
    if (value >= 0 && v < (uint64_t{1} << (3 * digits))) {
        for (size_t i = digits; i-- > 0; v >>= 3)
            field[i] = static_cast<char>('0' + (v & 7));
        field[digits] = '\0';
        return;
    }
    for (size_t i = width; i-- > 1; v >>= 8)
        field[i] = static_cast<char>(v & 0xff);
    field[0] = static_cast<char>(value < 0 ? 0xff : 0x80);
}

// Octal text (leading blanks skipped, digits up to the first other byte,
// never past the field), or the base-256 form.
int64_t read_number(const char *field, size_t width)
{
    auto first = static_cast<unsigned char>(field[0]);
    if (first & 0x80) {
        uint64_t v = first == 0xff ? ~uint64_t{0} : first & 0x7f;
        for (size_t i = 1; i < width; ++i)
            v = v << 8 | static_cast<unsigned char>(field[i]);
        return static_cast<int64_t>(v);
    }
    size_t i = 0;
    while (i < width && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    uint64_t v = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
        v = v << 3 | static_cast<uint64_t>(field[i] - '0');
    return static_cast<int64_t>(v);
}

void tar_checksum(tar_header &h)
{
    memset(h.chksum, ' ', sizeof h.chksum);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&h);
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof h; ++i)
        sum += bytes[i];
    for (size_t i = 6; i-- > 0; sum >>= 3)
        h.chksum[i] = static_cast<char>('0' + (sum & 7));
    h.chksum[6] = '\0';
}

// ---- the listing line ----

void perm_rwx(unsigned bits, char *out)
{
    out[0] = bits & 4 ? 'r' : '-';
    out[1] = bits & 2 ? 'w' : '-';
    out[2] = bits & 1 ? 'x' : '-';
}

void mode_string(mode_t mode, char *out)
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

void put_two(char *out, int v)
{
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

// YYYY-MM-DD HH:MM:SS, a blank and a NUL (21 bytes).
void time_string(time_t seconds, char *out)
{
    struct tm tm;
    if (!localtime_r(&seconds, &tm))
        tm = {};
    int year = ((tm.tm_year + 1900) % 10000 + 10000) % 10000;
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
// the writer refuses, and the run will end with a failure.
void list_put(const char *text, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (ob_putc(list_out, text[i]) < 0) {
            listing_failed = true;
            return;
        }
}

void tar_out_puts(const char *text)
{
    list_put(text, strlen(text));
}

void list_blanks(int count)
{
    for (int i = 0; i < count; ++i)
        list_put(" ", 1);
}

int owner_text(const struct stat &st, const tar_header &h, char *out)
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

int size_text(const struct stat &st, char *out)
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
    if (h.typeflag == 'K' || h.typeflag == 'L')
        return;
    if (!list_out)
        list_out = archive_fd == 1 ? ob_stderr : ob_stdout;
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
        if (h.typeflag == '1') {
            tar_out_puts(" link to ");
            tar_out_puts(target);
        } else if (S_ISLNK(st.st_mode)) {
            tar_out_puts(" -> ");
            tar_out_puts(target);
        }
    }
    list_put("\n", 1);
    if (ob_flush(list_out) < 0)
        listing_failed = true;
}

// ---- the member writer ----

void flush_archive()
{
    if (out_len > 0 && !write_all(archive_fd, out_buf, out_len))
        tar_die(msg_write_error);
    out_len = 0;
}

void archive_put(const void *bytes, size_t count)
{
    if (out_len + count > sizeof out_buf)
        flush_archive();
    if (count > sizeof out_buf) {
        if (!write_all(archive_fd, bytes, count))
            tar_die(msg_write_error);
        return;
    }
    memcpy(out_buf + out_len, bytes, count);
    out_len += count;
}

// A record of type 'L' (name) or 'K' (link target) that carries a text too
// long for its field; the header keeps the member's mode, owner and time.
void write_long_record(tar_header &h, char type, const char *text, size_t len)
{
    memset(h.name, 0, sizeof h.name);
    memcpy(h.name, "././@LongLink", 13);
    put_number(h.size, sizeof h.size, static_cast<int64_t>(len));
    memcpy(h.devmajor, "0000000", 8);
    memcpy(h.devminor, "0000000", 8);
    h.typeflag = type;
    tar_checksum(h);
    archive_put(&h, sizeof h);
    archive_put(text, len);
    if (len % block)
        archive_put(zero_bytes, block - len % block);
    archive_bytes += block + round_block(len);
}

void put_name_field(char *field, size_t width, const char *text)
{
    memset(field, 0, width);
    size_t len = strlen(text);
    memcpy(field, text, len < width ? len : width);
}

void put_owner_name(char *field, const id_entry *list, uint32_t id)
{
    if (const char *name = name_of_id(list, id))
        put_name_field(field, 32, name);
    else
        field[utoa_dec(field, id)] = '\0';
}

void put_device_number(char *field, unsigned value)
{
    memset(field, 0, 8);
    utoa_oct(field, value);
}

// The member name: the path, less the current directory when the path lies
// below it (only at a '/', so "/workshop/f" keeps its name under "/work").
const char *member_name_of(const char *path)
{
    if (cwd_len == 0 || strncmp(path, cwd_text, cwd_len) != 0)
        return path;
    if (cwd_text[cwd_len - 1] == '/')
        return path + cwd_len;
    if (path[cwd_len] == '/')
        return path + cwd_len + 1;
    return path;
}

link_entry *find_hard_link(const struct stat &st)
{
    if (st.st_nlink < 2)
        return nullptr;
    for (link_entry *e = hard_links; e; e = e->next)
        if (e->dev == st.st_dev && e->ino == st.st_ino)
            return e;
    return nullptr;
}

void remember_hard_link(const struct stat &st, const char *name, const char *path)
{
    link_entry *e = static_cast<link_entry *>(malloc(sizeof(link_entry)));
    char *copy = strdup(name);
    if (!e || !copy) {
        free(e);
        free(copy);
        tar_warn("allocate memory ", path);
        return;
    }
    *e = {copy, st.st_dev, st.st_ino, hard_links};
    hard_links = e;
}

char type_of(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO: return '6';
    case S_IFCHR: return '3';
    case S_IFDIR: return '5';
    case S_IFBLK: return '4';
    case S_IFREG: return '0';
    case S_IFLNK: return '2';
    default: return '\0';
    }
}

// The file's data when the archive refuses sendfile.
void copy_through_buffer(int fd, uint64_t left)
{
    static char buf[8192];
    while (left > 0) {
        size_t want = left < sizeof buf ? static_cast<size_t>(left) : sizeof buf;
        ssize_t n = read(fd, buf, want);
        if (n == 0)
            tar_die(msg_early_eof);
        if (n < 0)
            tar_die(msg_read_error);
        if (!write_all(archive_fd, buf, static_cast<size_t>(n)))
            tar_die(msg_write_error);
        left -= static_cast<uint64_t>(n);
    }
}

// One sendfile call moves at most about 2 GiB (into a pipe much less): go
// on until all is there.
void send_file_data(int fd, uint64_t size)
{
    flush_archive();
    off_t offset = 0;
    uint64_t left = size;
    while (left > 0) {
        size_t want = left < (uint64_t{1} << 30) ? static_cast<size_t>(left) : size_t{1} << 30;
        ssize_t n = sendfile(archive_fd, fd, &offset, want);
        if (n < 0 && errno == EINVAL && offset == 0) {
            copy_through_buffer(fd, left);
            return;
        }
        if (n <= 0)
            tar_die(msg_write_error);
        left -= static_cast<uint64_t>(n);
    }
}

// A small file is read into the output buffer behind its header.  A file
// that gives less than its size fails as a short sendfile would.
void put_small_file(int fd, size_t size)
{
    if (out_len + size > sizeof out_buf)
        flush_archive();
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out_buf + out_len + done, size - done);
        if (n <= 0)
            tar_die(msg_write_error);
        done += static_cast<size_t>(n);
    }
    out_len += size;
}

void write_file_data(int fd, uint64_t size)
{
    if (size <= small_file_max)
        put_small_file(fd, static_cast<size_t>(size));
    else
        send_file_data(fd, size);
}

void fill_block()
{
    if (archive_bytes % block == 0)
        return;
    size_t n = block - archive_bytes % block;
    archive_put(zero_bytes, n);
    archive_bytes += n;
}

// Writes one member for path, whose status is st.
int tar_add(const char *path, const struct stat *st)
{
    static tar_header h; // one block, reused for every member
    memset(&h, 0, sizeof h);
    const char *name = member_name_of(path);
    if (S_ISSOCK(st->st_mode)) {
        errno = EOPNOTSUPP;
        tar_warn("write socket to tape archive: ", path);
        return 0;
    }
    link_entry *earlier = find_hard_link(*st);
    char type = earlier ? '1' : type_of(st->st_mode);
    int fd = -1;
    if (type == '0') {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            tar_warn_left_out("open", path);
            return 0;
        }
    }
    put_number(h.mode, sizeof h.mode, st->st_mode & ~mode_t{0100000});
    put_number(h.uid, sizeof h.uid, st->st_uid);
    put_number(h.gid, sizeof h.gid, st->st_gid);
    put_number(h.mtime, sizeof h.mtime, st->st_mtime);
    memcpy(h.magic, "ustar  ", 8);
    size_t name_len = strlen(name);
    if (name_len > sizeof h.name)
        write_long_record(h, 'L', name, name_len);
    put_name_field(h.name, sizeof h.name, name);
    if (!earlier && st->st_nlink >= 2)
        remember_hard_link(*st, name, path);
    const char *target = "";
    if (earlier) {
        target = earlier->name;
    } else if (type == '2') {
        ssize_t n = readlink(path, link_target, sizeof link_target - 1);
        if (n < 0) {
            tar_warn("readlink ", path);
            n = 0;
        }
        link_target[n] = '\0';
        target = link_target;
    }
    size_t target_len = strlen(target);
    if (target_len > sizeof h.linkname) {
        write_long_record(h, 'K', target, target_len);
        put_name_field(h.name, sizeof h.name, name);
    }
    put_name_field(h.linkname, sizeof h.linkname, target);
    h.typeflag = type;
    put_number(h.size, sizeof h.size, type == '0' ? st->st_size : 0);
    put_owner_name(h.uname, user_ids, st->st_uid);
    put_owner_name(h.gname, group_ids, st->st_gid);
    if (type == '3' || type == '4') {
        put_device_number(h.devmajor, major(st->st_rdev));
        put_device_number(h.devminor, minor(st->st_rdev));
    }
    tar_checksum(h);
    tar_list(*st, h, name, target);
    archive_put(&h, sizeof h);
    archive_bytes += block;
    if (fd >= 0) {
        write_file_data(fd, static_cast<uint64_t>(st->st_size));
        archive_bytes += static_cast<uint64_t>(st->st_size);
        (void)close(fd); // read only: nothing can be lost
    }
    fill_block();
    return 0;
}

// The walk's callback: what the walk could not read is said, and fails the run.
int add_walked(const char *path, const struct stat *st, int flag)
{
    static const struct stat no_status = {};
    if (flag == walk_no_stat) {
        tar_warn_left_out("stat", path);
        st = &no_status;
    } else if (flag == walk_dir_unreadable) {
        tar_warn_left_out("read directory", path);
    }
    return tar_add(path, st);
}

void add_operand(const char *operand)
{
    struct stat st;
    if (lstat(operand, &st) != 0) {
        tar_warn_left_out("stat", operand);
        return;
    }
    cwd_len = 0;
    if (S_ISDIR(st.st_mode)) {
        // The walk's own result adds nothing: every entry went through add_walked.
        (void)walk_tree(operand, add_walked, 100);
        return;
    }
    if (getcwd(cwd_text, sizeof cwd_text))
        cwd_len = strlen(cwd_text);
    (void)tar_add(operand, &st); // reports its own failures
}

// Zero bytes up to a multiple of the record size, at least one block.
void end_archive()
{
    archive_put(zero_bytes, record - archive_bytes % record);
    flush_archive();
    if (close(archive_fd) != 0)
        tar_die(msg_write_error);
}

// ---- the compressor pipe ----

[[noreturn]] void exec_compressor(const char *program, bool creating, int report_fd)
{
    // The compressor meets a closed pipe as its own failure, not ours.
    (void)signal(SIGPIPE, SIG_DFL);
    if (program) {
        char *args[3] = {const_cast<char *>(program), const_cast<char *>(creating ? "-c" : "-dc"),
                         nullptr};
        execvp(program, args);
    } else {
        errno = ENOENT;
    }
    int error = errno;
    // The parent learns of the failure here; the message says the rest.
    (void)write(report_fd, &error, sizeof error);
    tar_die(msg_execvp);
}

// Starts the compressor between the archive and tar, and returns only when
// the program runs.
void start_compressor(bool creating)
{
    const char *program = compress == 2 ? "bzip2" : compress_prog;
    int data[2];
    int report[2];
    if (pipe(data) != 0 || pipe2(report, O_CLOEXEC) != 0)
        tar_die(msg_pipe);
    pid_t pid = fork();
    if (pid == -1)
        tar_die(msg_fork);
    if (pid == 0) {
        (void)close(report[0]); // only the parent reads the report
        if (creating) {
            if (dup2(data[0], 0) < 0 || dup2(archive_fd, 1) < 0)
                tar_die(msg_dup2);
            (void)close(data[0]); // the copies are closed, the duplicates stay
            if (archive_fd != 1)
                (void)close(archive_fd);
            (void)close(data[1]);
        } else {
            if (dup2(data[1], 1) < 0)
                tar_die(msg_dup2);
            (void)close(data[1]);
            (void)close(data[0]);
        }
        exec_compressor(program, creating, report[1]);
    }
    (void)close(report[1]); // the child holds the writing end until exec
    int error;
    ssize_t n;
    do
        n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    (void)close(report[0]);
    if (n > 0) {
        int status;
        (void)waitpid(pid, &status, 0); // the child has said why and ended
        tar_die("");
    }
    compressor_pid = pid;
    if (creating) {
        if (dup2(data[1], archive_fd) < 0)
            tar_die(msg_dup2);
    } else {
        if (dup2(data[0], 0) < 0)
            tar_die(msg_dup2);
    }
    (void)close(data[1]); // the duplicate carries the pipe on
    (void)close(data[0]);
}

// Waits for the compressor: a compressor that fails fails the run.  When
// reading, one that ends on the broken pipe after the end of the archive
// has done its job.
void finish_compressor(bool reading)
{
    if (compressor_pid <= 0)
        return;
    if (reading)
        (void)close(0); // the rest of the stream is not wanted
    int status;
    pid_t r;
    do
        r = waitpid(compressor_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    bool ok = r == compressor_pid &&
              ((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
               (reading && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE));
    if (!ok) {
        (void)eputs(msg_compressor_failed);
        exit_status = 1;
    }
}

// ---- the reader: paths of extracted members ----

bool has_dotdot(const char *path)
{
    for (const char *p = path; *p;) {
        const char *end = strchrnul(p, '/');
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

void strip_leading_slashes(char *path)
{
    size_t n = strspn(path, "/");
    if (n)
        memmove(path, path + n, strlen(path + n) + 1);
}

bool made_by_archive(const struct stat &st)
{
    for (const made_link *m = made_links; m; m = m->next)
        if (m->dev == st.st_dev && m->ino == st.st_ino)
            return true;
    return false;
}

[[nodiscard]] bool remember_made_link(const struct stat &st)
{
    made_link *m = static_cast<made_link *>(malloc(sizeof(made_link)));
    if (!m)
        return false;
    *m = {st.st_dev, st.st_ino, made_links};
    made_links = m;
    return true;
}

void close_dir(int fd)
{
    if (fd >= 0)
        (void)close(fd); // a directory opened only to walk through
}

int walk_dirs(int start, const char *text, size_t len, bool make, int &links);

// One step of a walk: the directory name inside dir (made first when
// missing and make is set), as a new descriptor.
int step_into(int dir, const char *name, bool make, int &links)
{
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || !make)
            return resolve_failed;
        (void)mkdirat(dir, name, 0755); // a failure shows in the next look
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return resolve_failed;
    }
    if (S_ISDIR(st.st_mode))
        return openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!S_ISLNK(st.st_mode)) {
        errno = ENOTDIR;
        return resolve_failed;
    }
    if (made_by_archive(st))
        return resolve_refused;
    if (++links > max_links) {
        errno = ELOOP;
        return resolve_failed;
    }
    char target[4097];
    ssize_t n = readlinkat(dir, name, target, sizeof target - 1);
    if (n < 0)
        return resolve_failed;
    return walk_dirs(dir, target, static_cast<size_t>(n), false, links);
}

// Walks the directories named by the first len bytes of text from start, one
// component at a time: a symbolic link that this run extracted is never
// passed (resolve_refused); one that was there before is followed, its target
// walked the same way.  With make, missing directories of text are made
// (0755, failures show at the next step).  Returns a new descriptor of the
// last directory, or resolve_failed with errno set.
int walk_dirs(int start, const char *text, size_t len, bool make, int &links)
{
    int fd = start;
    bool own = false;
    size_t i = 0;
    if (len > 0 && text[0] == '/') {
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return resolve_failed;
        own = true;
    }
    while (i < len) {
        if (text[i] == '/') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < len && text[j] != '/')
            ++j;
        char name[NAME_MAX + 1];
        int next;
        if (j - i > NAME_MAX) {
            errno = ENAMETOOLONG;
            next = resolve_failed;
        } else {
            memcpy(name, text + i, j - i);
            name[j - i] = '\0';
            if (strcmp(name, ".") == 0) {
                i = j;
                continue;
            }
            next = step_into(fd, name, make, links);
        }
        i = j;
        if (own) {
            int error = errno;
            close_dir(fd);
            errno = error;
        }
        if (next < 0)
            return next;
        fd = next;
        own = true;
    }
    if (!own)
        return openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// The directory that holds the last component of path (leaf): AT_FDCWD for
// a name without '/', else a new descriptor that the caller closes.
int open_parent(const char *path, bool make, const char *&leaf)
{
    const char *slash = strrchr(path, '/');
    if (!slash) {
        leaf = path;
        return AT_FDCWD;
    }
    leaf = slash + 1;
    int links = 0;
    return walk_dirs(AT_FDCWD, path, static_cast<size_t>(slash - path), make, links);
}

void forget_parent()
{
    close_dir(cached_parent_fd);
    cached_parent_fd = -1;
}

// open_parent for member_name, the descriptor kept for the next member.
int member_parent(bool make, const char *&leaf)
{
    const char *slash = strrchr(member_name, '/');
    if (!slash) {
        leaf = member_name;
        return AT_FDCWD;
    }
    size_t len = static_cast<size_t>(slash - member_name);
    leaf = slash + 1;
    if (cached_parent_fd >= 0 && strncmp(cached_parent, member_name, len) == 0 &&
        cached_parent[len] == '\0')
        return cached_parent_fd;
    int links = 0;
    int fd = walk_dirs(AT_FDCWD, member_name, len, make, links);
    if (fd >= 0) {
        forget_parent();
        memcpy(cached_parent, member_name, len);
        cached_parent[len] = '\0';
        cached_parent_fd = fd;
    }
    return fd;
}

// A resolution that did not give a directory: says why.
void warn_unresolved(int result, const char *what)
{
    if (result == resolve_refused)
        tar_warn_text(what, member_name, text_made_link);
    else
        tar_warn(what, member_name);
}

// ---- the reader: creating members ----

const char *action_of(const struct stat &st, char type)
{
    if (type == '1')
        return "create link";
    switch (st.st_mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK: return "mknod";
    case S_IFDIR: return "create directory";
    case S_IFLNK: return "create symlink";
    default: return "create file";
    }
}

void make_hard_link(int dir, const char *leaf)
{
    const char *target_leaf;
    int target_dir = open_parent(link_target, false, target_leaf);
    if (target_dir == resolve_failed || target_dir == resolve_refused) {
        warn_unresolved(target_dir, "create link");
        return;
    }
    if (linkat(target_dir, target_leaf, dir, leaf, 0) != 0)
        tar_warn("create link", member_name);
    close_dir(target_dir);
}

void make_symlink(int dir, const char *leaf)
{
    if (symlinkat(link_target, dir, leaf) != 0) {
        tar_warn("create symlink", member_name);
        return;
    }
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !remember_made_link(st)) {
        // A link that can't be told from the user's own links must not stay.
        int error = errno;
        (void)unlinkat(dir, leaf, 0); // the warning below says what happened
        errno = error;
        tar_warn("create symlink", member_name);
    }
}

// Opens a regular file to fill: never through a symbolic link, and never
// into a device, FIFO or anything else that is not a plain file.
int open_member_file(int dir, const char *leaf, mode_t mode)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dir, leaf, flags | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
        return -1;
    }
    return openat(dir, leaf, flags | O_TRUNC, mode);
}

// Creates one member on disk; returns the descriptor of a regular file to
// fill, else -1.
int extract_member(const struct stat &st, char type)
{
    strip_leading_slashes(member_name);
    const char *what = action_of(st, type);
    if (has_dotdot(member_name)) {
        tar_warn_text(what, member_name, text_dotdot);
        return -1;
    }
    if (type == '1') {
        strip_leading_slashes(link_target);
        if (has_dotdot(link_target)) {
            tar_warn_text(what, member_name, text_target_dotdot);
            return -1;
        }
    }
    size_t len = strlen(member_name);
    if (len > 0 && member_name[len - 1] == '/')
        member_name[len - 1] = '\0';
    const char *leaf;
    if (unlink_first) {
        int dir = member_parent(false, leaf);
        if (dir == resolve_refused) {
            warn_unresolved(dir, what);
            return -1;
        }
        if (dir == resolve_failed || unlinkat(dir, leaf, 0) != 0)
            tar_warn("delete file", member_name);
        else
            forget_parent(); // the removed entry may have been on its path
    }
    int dir = member_parent(true, leaf);
    if (dir == resolve_failed || dir == resolve_refused) {
        warn_unresolved(dir, what);
        return -1;
    }
    if (type == '1') {
        make_hard_link(dir, leaf);
        return -1;
    }
    switch (st.st_mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
        if (mknodat(dir, leaf, st.st_mode, st.st_rdev) != 0)
            tar_warn("mknod", member_name);
        else if (euid == 0)
            // The owner is a courtesy of the archive: not having it loses nothing.
            (void)fchownat(dir, leaf, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        return -1;
    case S_IFDIR:
        if (mkdirat(dir, leaf, st.st_mode & 07777) != 0)
            tar_warn("create directory", member_name);
        return -1;
    case S_IFLNK:
        make_symlink(dir, leaf);
        return -1;
    default: {
        int fd = open_member_file(dir, leaf, st.st_mode & 07777);
        if (fd < 0)
            tar_warn("create file", member_name);
        return fd;
    }
    }
}

// The member's data blocks: written to out (when it is open) up to the
// member's size, read past otherwise.
void copy_member_data(int64_t size, int out)
{
    if (size <= 0)
        return;
    static char piece[data_piece];
    uint64_t left = round_block(static_cast<uint64_t>(size));
    uint64_t keep = static_cast<uint64_t>(size);
    while (left > 0) {
        size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
        if (archive_read(piece, want) != static_cast<ssize_t>(want))
            tar_die(msg_short_data);
        if (out >= 0 && keep > 0) {
            size_t n = keep < want ? static_cast<size_t>(keep) : want;
            if (!write_all(out, piece, n))
                tar_die(msg_short_write);
            keep -= n;
        }
        left -= want;
    }
}

void finish_member_file(int fd, time_t mtime)
{
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    if (futimens(fd, times) != 0)
        tar_warn("set utime of ", member_name);
    if (close(fd) != 0)
        tar_die(msg_short_write);
}

// ---- the reader: headers ----

bool is_zero_block(const tar_header &h)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&h);
    for (size_t i = 0; i < sizeof h; ++i)
        if (bytes[i])
            return false;
    return true;
}

void check_header(const tar_header &h)
{
    if (memcmp(h.magic, "ustar", 5) != 0 && !pre_posix_warned) {
        (void)write(2, msg_pre_posix, sizeof msg_pre_posix - 1); // a warning only
        pre_posix_warned = true;
    }
    for (int i = 0; i < 7; ++i) {
        char c = h.mode[i];
        if (c != ' ' && (c < '0' || c > '7'))
            tar_die(msg_not_tar);
    }
}

void read_status(const tar_header &h, struct stat &st)
{
    st = {};
    int64_t size = read_number(h.size, sizeof h.size);
    st.st_size = size > 0 ? size : 0;
    st.st_mode = static_cast<mode_t>(read_number(h.mode, sizeof h.mode));
    st.st_uid = static_cast<uid_t>(read_number(h.uid, sizeof h.uid));
    st.st_gid = static_cast<gid_t>(read_number(h.gid, sizeof h.gid));
    auto dev_major = static_cast<unsigned>(read_number(h.devmajor, sizeof h.devmajor));
    auto dev_minor = static_cast<unsigned>(read_number(h.devminor, sizeof h.devminor));
    st.st_rdev = makedev(dev_major, dev_minor);
    st.st_mtime = static_cast<time_t>(read_number(h.mtime, sizeof h.mtime));
    uint32_t id;
    if (id_of_name(user_ids, h.uname, id))
        st.st_uid = id;
    if (id_of_name(group_ids, h.gname, id))
        st.st_gid = id;
    switch (h.typeflag) {
    case '5': st.st_mode |= S_IFDIR; st.st_size = 0; break;
    case '2': st.st_mode |= S_IFLNK; st.st_size = 0; break;
    case '6': st.st_mode |= S_IFIFO; st.st_size = 0; break;
    case '3': st.st_mode |= S_IFCHR; st.st_size = 0; break;
    case '4': st.st_mode |= S_IFBLK; st.st_size = 0; break;
    case '1': st.st_size = 0; break;
    default: break;
    }
}

void take_field(char *dest, size_t at, const char *field, size_t width)
{
    size_t len = strnlen(field, width);
    memcpy(dest + at, field, len);
    dest[at + len] = '\0';
}

// The name and link target from the header, unless long records gave them.
// The prefix field holds a name's start only in the POSIX form; old GNU
// archives keep times there.
void take_names(const tar_header &h)
{
    if (!member_name[0]) {
        size_t at = 0;
        if (memcmp(h.magic, "ustar", 6) == 0 && h.prefix[0]) {
            take_field(member_name, 0, h.prefix, sizeof h.prefix);
            at = strlen(member_name);
            if (member_name[at - 1] != '/')
                member_name[at++] = '/';
        }
        take_field(member_name, at, h.name, sizeof h.name);
    }
    if (!link_target[0])
        take_field(link_target, 0, h.linkname, sizeof h.linkname);
}

void read_long_record(char type, int64_t size)
{
    if (size <= 0 || size > static_cast<int64_t>(long_text_max))
        tar_die(msg_bad_extension);
    char *dest = type == 'K' ? link_target : member_name;
    auto want = static_cast<ssize_t>(round_block(static_cast<uint64_t>(size)));
    if (archive_read(dest, static_cast<size_t>(want)) != want)
        tar_die(type == 'K' ? msg_short_link : msg_short_name);
    dest[size] = '\0';
}

// Reads the archive on descriptor 0 to its end, listing and (extracting)
// creating each member.
void read_archive(bool extracting)
{
    static tar_header h;
    for (;;) {
        ssize_t got = archive_read(&h, sizeof h);
        if (got == 0)
            return;
        if (got != static_cast<ssize_t>(sizeof h))
            tar_die(msg_unexpected_end);
        if (is_zero_block(h))
            return;
        check_header(h);
        h.uname[31] = '\0';
        h.gname[31] = '\0';
        struct stat st;
        read_status(h, st);
        char type = h.typeflag;
        bool long_record = type == 'K' || type == 'L';
        if (!long_record && type != 'M')
            take_names(h);
        size_t len = strlen(member_name);
        if (len > 0 && member_name[len - 1] == '/' && type == '\0' && st.st_size == 0)
            st.st_mode |= S_IFDIR;
        tar_list(st, h, member_name, link_target);
        if (long_record) {
            read_long_record(type, st.st_size);
            continue;
        }
        int out = extracting ? extract_member(st, type) : -1;
        copy_member_data(st.st_size, out);
        if (out >= 0)
            finish_member_file(out, st.st_mtime);
        if (type != 'M') {
            member_name[0] = '\0';
            link_target[0] = '\0';
        }
    }
}

// ---- the command line ----

tar_command command_of(const char *word)
{
    switch (word[0]) {
    case 'c': return tar_command::create;
    case 'x': return tar_command::extract;
    case 't': return tar_command::list;
    default: tar_die(msg_unknown_command);
    }
}

// The letters of the command word; returns whether f names the archive.
bool scan_letters(const char *word)
{
    bool has_f = false;
    bool bzip = false;
    for (const char *p = word; *p; ++p) {
        switch (*p) {
        case 'v': ++verbosity; break;
        case 'z': compress = 1; break;
        case 'j':
        case 'I': bzip = true; break;
        case 'U': unlink_first = true; break;
        case 'f': has_f = true; break;
        default: break;
        }
    }
    if (bzip)
        compress = 2;
    return has_f;
}

// -C and the compressor option words, wherever they stand.
const char *scan_option_words(int argc, char **argv)
{
    const char *chdir_dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-C") == 0) {
            chdir_dir = i + 1 < argc ? argv[i + 1] : nullptr;
        } else if (strcmp(a, "--use-compress-program") == 0) {
            compress_prog = i + 1 < argc ? argv[i + 1] : nullptr;
            compress = 1;
        } else if (strncmp(a, "--use-compress-program=", 23) == 0) {
            compress_prog = a + 23;
            compress = 1;
        }
    }
    return chdir_dir;
}

void change_directory(const char *dir)
{
    if (dir && chdir(dir) == -1)
        tar_die(msg_chdir);
}

void add_operands(int first, int argc, char **argv)
{
    for (int i = first; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-C") == 0) {
            ++i;
            continue;
        }
        if (strncmp(a, "--use-compress-program", 22) == 0) {
            if (a[22] != '=')
                ++i;
            continue;
        }
        add_operand(a);
    }
}

void create_archive(const char *archive_name, const char *chdir_dir, int first, int argc,
                    char **argv)
{
    if (!archive_name || strcmp(archive_name, "-") == 0) {
        archive_fd = 1;
    } else {
        archive_fd = open(archive_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (archive_fd < 0)
            tar_die(msg_open_archive);
    }
    change_directory(chdir_dir);
    if (compress)
        start_compressor(true);
    add_operands(first, argc, argv);
    end_archive();
    finish_compressor(false);
}

void read_archive_file(const char *archive_name, const char *chdir_dir, bool extracting)
{
    if (archive_name && strcmp(archive_name, "-") != 0) {
        (void)close(0); // the archive takes its place
        int fd = open(archive_name, O_RDONLY);
        if (fd < 0)
            tar_die(msg_open_archive);
        if (fd != 0) {
            if (dup2(fd, 0) < 0)
                tar_die(msg_dup2);
            (void)close(fd); // descriptor 0 carries it on
        }
    }
    archive_fd = 0;
    change_directory(chdir_dir);
    if (compress)
        start_compressor(false);
    umask(0);
    start_reading();
    read_archive(extracting);
    stop_reading();
    finish_compressor(true);
}

}

int main(int argc, char **argv)
{
    euid = geteuid();
    if (argc < 2)
        tar_die(msg_usage);
    tar_command command = command_of(argv[1]);
    const char *archive_name = nullptr;
    int first_operand = 2;
    if (scan_letters(argv[1])) {
        if (argc > 2)
            archive_name = argv[2];
        first_operand = 3;
    }
    load_id_list("/system/etc/passwd", user_ids, 6);
    load_id_list("/system/etc/group", group_ids, 3);
    const char *chdir_dir = scan_option_words(argc, argv);
    if (command == tar_command::list)
        ++verbosity;
    if (command == tar_command::create)
        create_archive(archive_name, chdir_dir, first_operand, argc, argv);
    else
        read_archive_file(archive_name, chdir_dir, command == tar_command::extract);
    if (ob_flush(ob_stdout) < 0)
        listing_failed = true;
    if (listing_failed) {
        (void)eputs(msg_listing_failed);
        exit_status = 1;
    }
    return exit_status;
}
