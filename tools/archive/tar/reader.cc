// tar's reader: reads an archive from descriptor 0, lists its members and
// (extracting) creates them; and the listing line, which the writer prints
// too.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/numtext.h"
#include "common/outbuf.h"
#include "common/output.h"
#include "tools/archive/tar/tar.h"

namespace tar {

bool listing_failed;

namespace {

outbuf *list_out;

// The archive is read through in_buf when nothing but tar can miss the
// bytes read ahead: from a regular file (the offset is set back at the end)
// or from the decompressor.
char in_buf[65536];
size_t in_pos;
size_t in_len;
bool in_buffered;
char member_name[long_text_max + 1];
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
char cached_parent[long_text_max + 1];
int cached_parent_fd = -1;

// Member data is read in pieces of this size.
constexpr size_t data_piece = 131072;
constexpr int resolve_failed = -1;
constexpr int resolve_refused = -2;
constexpr int max_links = 40;

constexpr char msg_short_write[] = "short write\n";
constexpr char msg_unexpected_end[] = "unexpected end of tar file\n";
constexpr char msg_pre_posix[] = "tar: warning: pre-POSIX tar file!\n";
constexpr char msg_not_tar[] = "tar: this does not look like a tar file to me\n";
constexpr char msg_no_archive[] = "tar: not a tar archive\n";
constexpr char msg_bad_checksum[] = "tar: bad header checksum\n";
constexpr char msg_bad_extension[] = "invalid GNU extension tar header\n";
constexpr char msg_short_link[] = "short read in link target";
constexpr char msg_short_name[] = "short read in long file name";
constexpr char msg_short_data[] = "short read reading file data";
constexpr char text_dotdot[] = "name contains \"..\"";
constexpr char text_target_dotdot[] = "link target contains \"..\"";
constexpr char text_made_link[] = "path leads through a symbolic link from the archive";

}

// ---- reading the archive ----

namespace {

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

// ---- the listing line ----

namespace {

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

// ---- the reader: paths of extracted members ----

namespace {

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
            if (!write_full(out, piece, n))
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

}

// ---- the reader: headers ----

namespace {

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

}

// Reads the archive on descriptor 0 to its end, listing and (extracting)
// creating each member.
void read_archive(bool extracting)
{
    static tar_header h;
    bool header_seen = false;
    for (;;) {
        ssize_t got = archive_read(&h, sizeof h);
        if (got == 0) {
            if (!header_seen)
                tar_die(msg_no_archive);
            return;
        }
        if (got != static_cast<ssize_t>(sizeof h))
            tar_die(msg_unexpected_end);
        if (is_zero_block(h))
            return;
        header_seen = true;
        // Nothing of a damaged header is believed: not its name, not its size.
        if (!checksum_matches(h))
            tar_die(msg_bad_checksum);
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

}
