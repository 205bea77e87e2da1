// tar's member writer: the archive format, the header of each member, its
// data, and the end of the archive.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/copy.h"
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "common/walk.h"
#include "tools/archive/tar/tar.h"

namespace tar {

// A symbolic link's target (the system keeps them below 4096 bytes).
static char link_target[4097];

// The archive's bytes collect in out_buf and go out in large writes; only
// large files go straight from file to archive.
static uint64_t archive_bytes;
static char out_buf[65536];
static size_t out_len;
struct link_entry {
    char *name;
    dev_t dev;
    ino_t ino;
    link_entry *next;
};
static link_entry *hard_links;
static char cwd_text[4096];
static size_t cwd_len;

// Files up to this size are read into the output buffer, larger ones sent.
static constexpr size_t small_file_max = 32768;

static constexpr char msg_write_error[] = "write error!\n";
static constexpr char msg_read_error[] = "read error!\n";
static constexpr char msg_number_range[] = "tar: number out of range in header\n";
static constexpr char text_shrank[] = "it shrank while archived; zeros stand for the rest";
static constexpr char text_cycle[] = "it leads back to a directory that holds it";

// Writable, so that it takes no room in the program file.
static char zero_bytes[record];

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

uint64_t round_block(uint64_t n)
{
    return (n + block - 1) / block * block;
}

// ---- number fields ----

// Octal digits filled with '0' to the field's width less its NUL.  A value
// with more digits (or below zero) takes the base-256 form, so that it
// never spills into the next field: the value's two's complement across
// the whole field, big-endian, with the top bit of the first byte set as
// the mark (a negative value has it set already).
static void put_number(char *field, size_t width, int64_t value)
{
    size_t digits = width - 1;
    uint64_t u = static_cast<uint64_t>(value);
    if (value >= 0 && u < (uint64_t{1} << (3 * digits))) {
        for (size_t i = digits; i-- > 0; u >>= 3)
            field[i] = static_cast<char>('0' + (u & 7));
        field[digits] = '\0';
        return;
    }
    int64_t v = value;
    for (size_t i = width; i-- > 0; v >>= 8)
        field[i] = static_cast<char>(v & 0xff);
    field[0] = static_cast<char>(static_cast<unsigned char>(field[0]) | 0x80);
}

// Octal text (leading blanks skipped, digits up to the first other byte,
// never past the field), or the base-256 form: every byte of the field
// counts, the bit after the mark being the sign.  A value beyond 64 bits
// can only be a damaged header.
int64_t read_number(const char *field, size_t width)
{
    auto first = static_cast<unsigned char>(field[0]);
    if (first & 0x80) {
        int64_t v = (first & 0x40) ? static_cast<int64_t>(first & 0x3f) - 0x40 : first & 0x3f;
        for (size_t i = 1; i < width; ++i) {
            if (v > (INT64_MAX >> 8) || v < (INT64_MIN >> 8))
                tar_die(msg_number_range);
            v = v * 256 + static_cast<unsigned char>(field[i]);
        }
        return v;
    }
    size_t i = 0;
    while (i < width && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    uint64_t v = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
        v = v << 3 | static_cast<uint64_t>(field[i] - '0');
    return static_cast<int64_t>(v);
}

// The sums of the header's bytes with its checksum field taken as blanks:
// as unsigned bytes, as the format says, and as signed bytes, as some old
// writers added them.
static void header_sums(const tar_header &h, uint32_t &unsigned_sum, int32_t &signed_sum)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&h);
    constexpr size_t sum_at = offsetof(tar_header, chksum);
    unsigned_sum = 0;
    signed_sum = 0;
    for (size_t i = 0; i < sizeof h; ++i) {
        bool in_sum = i >= sum_at && i < sum_at + sizeof h.chksum;
        unsigned char b = in_sum ? ' ' : bytes[i];
        unsigned_sum += b;
        signed_sum += static_cast<signed char>(b);
    }
}

static void tar_checksum(tar_header &h)
{
    uint32_t sum;
    int32_t signed_sum;
    header_sums(h, sum, signed_sum);
    for (size_t i = 6; i-- > 0; sum >>= 3)
        h.chksum[i] = static_cast<char>('0' + (sum & 7));
    h.chksum[6] = '\0';
    h.chksum[7] = ' ';
}

// The stored checksum (octal digits after any blanks, ended by a NUL, a
// blank or the field's end) is one of the two sums.
bool checksum_matches(const tar_header &h)
{
    size_t i = 0;
    while (i < sizeof h.chksum && h.chksum[i] == ' ')
        ++i;
    size_t first_digit = i;
    int64_t stored = 0;
    for (; i < sizeof h.chksum && h.chksum[i] >= '0' && h.chksum[i] <= '7'; ++i)
        stored = stored << 3 | (h.chksum[i] - '0');
    if (i == first_digit || (i < sizeof h.chksum && h.chksum[i] != '\0' && h.chksum[i] != ' '))
        return false;
    uint32_t unsigned_sum;
    int32_t signed_sum;
    header_sums(h, unsigned_sum, signed_sum);
    return stored == unsigned_sum || stored == signed_sum;
}

// ---- the member writer ----

static void flush_archive()
{
    if (out_len > 0 && !write_full(archive_fd, out_buf, out_len))
        tar_die(msg_write_error);
    out_len = 0;
}

static void archive_put(const void *bytes, size_t count)
{
    if (out_len + count > sizeof out_buf)
        flush_archive();
    if (count > sizeof out_buf) {
        if (!write_full(archive_fd, bytes, count))
            tar_die(msg_write_error);
        return;
    }
    memcpy(out_buf + out_len, bytes, count);
    out_len += count;
}

// A record of type 'L' (name) or 'K' (link target) that carries a text too
// long for its field; the header keeps the member's mode, owner and time.
static void write_long_record(tar_header &h, char type, const char *text, size_t len)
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

static void put_name_field(char *field, size_t width, const char *text)
{
    memset(field, 0, width);
    size_t len = strlen(text);
    memcpy(field, text, len < width ? len : width);
}

static void put_owner_name(char *field, const id_entry *list, uint32_t id)
{
    if (const char *name = name_of_id(list, id))
        put_name_field(field, 32, name);
    else
        field[utoa_dec(field, id)] = '\0';
}

static void put_device_number(char *field, unsigned value)
{
    memset(field, 0, 8);
    utoa_oct(field, value);
}

// The member name: the path, less the current directory when the path lies
// below it (only at a '/', so "/workshop/f" keeps its name under "/work").
static const char *member_name_of(const char *path)
{
    if (cwd_len == 0 || strncmp(path, cwd_text, cwd_len) != 0)
        return path;
    if (cwd_text[cwd_len - 1] == '/')
        return path + cwd_len;
    if (path[cwd_len] == '/')
        return path + cwd_len + 1;
    return path;
}

// A directory is never a hard link: one reached again through a followed
// link is written as a directory again (it carries no data), since no
// reader can link a directory.
static bool may_be_hard_link(const struct stat &st)
{
    return st.st_nlink >= 2 && !S_ISDIR(st.st_mode);
}

static link_entry *find_hard_link(const struct stat &st)
{
    if (!may_be_hard_link(st))
        return nullptr;
    for (link_entry *e = hard_links; e; e = e->next)
        if (e->dev == st.st_dev && e->ino == st.st_ino)
            return e;
    return nullptr;
}

static void remember_hard_link(const struct stat &st, const char *name, const char *path)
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

static char type_of(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO: return type_fifo;
    case S_IFCHR: return type_char_device;
    case S_IFDIR: return type_directory;
    case S_IFBLK: return type_block_device;
    case S_IFREG: return type_file;
    case S_IFLNK: return type_symlink;
    default: return type_none;
    }
}

// A file that ends before the size its header gave: zeros stand in for the
// rest, so that the member keeps its size and the archive stays readable.
static void pad_shrunk_file(const char *path, uint64_t missing)
{
    tar_warn_text("read all of", path, text_shrank);
    exit_status = 1;
    while (missing > 0) {
        size_t n = missing < sizeof zero_bytes ? static_cast<size_t>(missing) : sizeof zero_bytes;
        archive_put(zero_bytes, n);
        missing -= n;
    }
}

// A large file's data goes from the file into the archive by the copy of
// common/copy.h, with the output buffer (empty by then) for what goes by
// read and write.  The member takes exactly size bytes of the archive,
// padded if the file shrinks.
static void send_file_data(int fd, uint64_t size, const char *path)
{
    flush_archive();
    byte_copy c = start_copy(fd, S_IFREG, archive_fd, out_buf, sizeof out_buf);
    uint64_t moved = copy_into_room(c, size, size);
    if (c.fault == copy_fault::read)
        tar_die(msg_read_error);
    if (c.fault == copy_fault::write)
        tar_die(msg_write_error);
    if (moved < size)
        pad_shrunk_file(path, size - moved);
}

// A small file is read into the output buffer behind its header.
static void put_small_file(int fd, size_t size, const char *path)
{
    if (out_len + size > sizeof out_buf)
        flush_archive();
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out_buf + out_len + done, size - done);
        if (n < 0)
            tar_die(msg_read_error);
        if (n == 0) {
            out_len += done;
            pad_shrunk_file(path, size - done);
            return;
        }
        done += static_cast<size_t>(n);
    }
    out_len += size;
}

static void write_file_data(int fd, uint64_t size, const char *path)
{
    if (size <= small_file_max)
        put_small_file(fd, static_cast<size_t>(size), path);
    else
        send_file_data(fd, size, path);
}

static void fill_block()
{
    if (archive_bytes % block == 0)
        return;
    size_t n = block - archive_bytes % block;
    archive_put(zero_bytes, n);
    archive_bytes += n;
}

// The entry at hand in the walk of a tree, null for an operand that is not
// a folder: what lies below an operand is read by its one name in its
// folder, never by the whole path again.
static const walk_entry *walked;

// Writes one member for path, whose status is st.
static int tar_add(const char *path, const struct stat *st)
{
    static tar_header h; // one block, reused for every member
    memset(&h, 0, sizeof h);
    const char *name = member_name_of(path);
    if (S_ISSOCK(st->st_mode)) {
        errno = EOPNOTSUPP;
        tar_warn("write socket to tape archive: ", path);
        return 0;
    }
    if (is_archive_file(*st)) {
        tar_warn_text("archive", path, text_archive_itself); // left out on purpose: the run does not fail
        return 0;
    }
    link_entry *earlier = find_hard_link(*st);
    char type = earlier ? type_hard_link : type_of(st->st_mode);
    // Below the top of a walk the entry is looked up in its own directory.
    int fd = -1;
    if (type == type_file) {
        fd = walked ? walk_open(*walked, O_RDONLY) : open(path, O_RDONLY | O_CLOEXEC);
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
        write_long_record(h, type_long_name, name, name_len);
    put_name_field(h.name, sizeof h.name, name);
    if (!earlier && may_be_hard_link(*st))
        remember_hard_link(*st, name, path);
    const char *target = "";
    if (earlier) {
        target = earlier->name;
    } else if (type == type_symlink) {
        ssize_t n = walked ? readlinkat(walked->at, walked->name, link_target, sizeof link_target - 1)
                           : readlink(path, link_target, sizeof link_target - 1);
        if (n < 0) {
            tar_warn("readlink ", path);
            n = 0;
        }
        link_target[n] = '\0';
        target = link_target;
    }
    size_t target_len = strlen(target);
    if (target_len > sizeof h.linkname) {
        write_long_record(h, type_long_link, target, target_len);
        put_name_field(h.name, sizeof h.name, name);
    }
    put_name_field(h.linkname, sizeof h.linkname, target);
    h.typeflag = type;
    put_number(h.size, sizeof h.size, type == type_file ? st->st_size : 0);
    put_owner_name(h.uname, user_ids, st->st_uid);
    put_owner_name(h.gname, group_ids, st->st_gid);
    if (type == type_char_device || type == type_block_device) {
        put_device_number(h.devmajor, major(st->st_rdev));
        put_device_number(h.devminor, minor(st->st_rdev));
    }
    tar_checksum(h);
    tar_list(*st, h, name, target);
    archive_put(&h, sizeof h);
    archive_bytes += block;
    if (fd >= 0) {
        write_file_data(fd, static_cast<uint64_t>(st->st_size), path);
        archive_bytes += static_cast<uint64_t>(st->st_size);
        close_input(fd);
    }
    fill_block();
    return 0;
}

static constexpr char text_changed[] = "it changed while being archived";

// The walk's visit of each entry: what the walk could not read is said,
// and fails the run.
static walk_next add_walked(walk_entry &e)
{
    static const struct stat no_status = {};
    const struct stat *st = e.st;
    switch (e.kind) {
    case walk_kind::no_stat:
        errno = e.error;
        tar_warn_left_out("stat", e.path);
        st = &no_status;
        break;
    case walk_kind::unreadable:
        errno = e.error;
        tar_warn_left_out("read directory", e.path);
        break;
    case walk_kind::dir_done:
        // The directory's member is written; what it holds could not all be read.
        if (e.error != 0) {
            errno = e.error;
            tar_warn_left_out("read directory", e.path);
        }
        return walk_next::go_on;
    case walk_kind::lost:
        if (e.error != 0) { // else said with the folder above
            tar_warn_text("archive", e.path, text_changed);
            exit_status = 1;
        }
        return walk_next::go_on;
    case walk_kind::cycle:
        // Archiving it would repeat the tree without end: it is left out.
        tar_warn_text("archive", e.path, text_cycle);
        exit_status = 1;
        return walk_next::go_on;
    default:
        break;
    }
    walked = e.kind == walk_kind::dir ? nullptr : &e;
    (void)tar_add(e.path, st); // reports its own failures
    walked = nullptr;
    return walk_next::go_on;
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
        walk_options options;
        options.stat_all = true;
        options.follow_top = true;
        options.follow_all = true;
        // The walk's own result adds nothing: every entry went through add_walked.
        (void)walk_tree(operand, options, add_walked);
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
    int fd = archive_fd;
    archive_fd = -1;
    if (close(fd) != 0)
        tar_die(msg_write_error);
}

}
