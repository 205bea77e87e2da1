// Replacing a file whole (see replace.h).
#include "common/replace.h"

#include "common/fd.h"
#include "common/names_taken.h"
#include "common/numtext.h"
#include "common/strings.h"
#include "platform/tempfile.h"

#include <cerrno>
#include <climits>
#include <cstdio> // rename
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

// The file system types whose files stand for the kernel's own state or
// for what some process holds open: never replaced, only written.
constexpr long proc_magic = 0x9fa0;
constexpr long sysfs_magic = 0x62656572;
// Links followed at the most while looking for such a name, as the kernel's limit.
constexpr int link_hops = 40;
// Passing names tried before giving up while others take them: each one
// random, so that only chance can have taken it.
constexpr int passing_tries = 1000;
// The random letters that end a passing name.
constexpr size_t passing_tail = 12;
// The attribute that holds a file's security label.
constexpr char label_attr[] = "security.selinux";

// The start of the kernel's statx record, as far as it is read here (the
// system library of the device has no statx).
struct statx_head {
    uint32_t mask;
    uint32_t blksize;
    uint64_t attributes;
    uint32_t nlink, uid, gid;
    uint16_t mode, spare;
    uint64_t ino, size, blocks;
    uint64_t attributes_mask;
    unsigned char rest[256 - 64];
};
constexpr uint64_t attr_mount_root = 0x2000;

static void clear(replacement &r, const char *target)
{
    r = {-1, target, nullptr, nullptr, target, false};
}

// a followed by the first b_len bytes of b, in a heap buffer.
static char *joined(const char *a, size_t a_len, const char *b)
{
    size_t b_len = strlen(b);
    char *s = static_cast<char *>(malloc(a_len + b_len + 1));
    if (!s) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(s, a, a_len);
    memcpy(s + a_len, b, b_len + 1);
    return s;
}

// The length of the directory part of path, its last slash included.
static size_t dir_length(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

static bool is_kernel_fs(int fd, bool sysfs_too)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    return fs.f_type == proc_magic || (sysfs_too && fs.f_type == sysfs_magic);
}

// The number of this process's own descriptor that link (a link of /proc)
// stands for, as /proc/self/fd/N does, or -1.
static int own_descriptor(const char *link)
{
    const char *name = link + dir_length(link);
    if (*name < '0' || *name > '9')
        return -1;
    long number = 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || number > INT_MAX / 10)
            return -1;
        number = number * 10 + (*c - '0');
    }
    char *dir = joined(link, dir_length(link), ".");
    struct stat at, own;
    bool ours = dir && stat(dir, &at) == 0 && stat("/proc/self/fd", &own) == 0 &&
                at.st_dev == own.st_dev && at.st_ino == own.st_ino;
    free(dir);
    return ours && number <= INT_MAX ? static_cast<int>(number) : -1;
}

// True when path (its last component, through the links it is) is a file
// of /proc or /sys, or reaches one through a link that lives in /proc: a
// descriptor of some process (/dev/stdout, /proc/self/fd/1), which stands
// for an open file and not for a name in a directory.  held: the number
// of the descriptor of this process that it stands for, or -1.
static bool names_kernel_file(const char *path, int &held)
{
    held = -1;
    char *current = joined(path, strlen(path), "");
    bool found = false;
    for (int hop = 0; current && hop < link_hops && !found; ++hop) {
        int fd = open(current, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            break;
        struct stat st;
        bool is_link = fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
        found = is_kernel_fs(fd, !is_link);
        close_input(fd);
        if (found && is_link)
            held = own_descriptor(current);
        if (found || !is_link)
            break;
        char text[PATH_MAX];
        ssize_t n = readlink(current, text, sizeof text - 1);
        if (n < 0)
            break;
        text[n] = '\0';
        char *next = joined(current, text[0] == '/' ? 0 : dir_length(current), text);
        free(current);
        current = next;
    }
    free(current);
    return found;
}

// False (errno EPERM) when a name made in dir ("" for the current one)
// could not be renamed over file: dir is sticky and neither the file nor
// dir is the user's (nor is the user the superuser).  A directory the
// user may not write at all shows when the passing name is made.
static bool may_rename_in(const char *dir, const struct stat &file)
{
    struct stat ds;
    if (stat(*dir ? dir : ".", &ds) != 0)
        return false;
    uid_t me = geteuid();
    if ((ds.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && ds.st_uid != me) {
        errno = EPERM;
        return false;
    }
    return true;
}

// Makes a passing name in dir (which ends in its slash, or is empty):
// ".<tag>-<pid>-" and random letters, as a new file (entry null; its
// descriptor goes to fd) or as the entry.  The name (heap), or null with
// errno.
static char *make_passing(const char *dir, const char *tag, const new_entry *entry, mode_t mode, int &fd)
{
    size_t dir_len = strlen(dir);
    char *name = static_cast<char *>(malloc(dir_len + strlen(tag) + 32 + passing_tail));
    if (!name) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(name, dir, dir_len);
    char *tail = name + dir_len;
    *tail++ = '.';
    tail += strcpy_len(tail, tag);
    *tail++ = '-';
    tail += utoa_dec(tail, static_cast<uint64_t>(getpid()));
    *tail++ = '-';
    for (int attempt = 0; attempt < passing_tries; ++attempt) {
        memset(tail, 'X', passing_tail);
        tail[passing_tail] = '\0';
        plat_random_name(tail);
        int rc;
        if (!entry) {
            fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            rc = fd < 0 ? -1 : 0;
        } else if (entry->kind == entry_kind::symlink) {
            rc = symlink(entry->text, name);
        } else if (entry->kind == entry_kind::hard_link) {
            rc = link(entry->text, name);
        } else {
            rc = mknod(name, entry->mode, entry->device);
        }
        if (rc == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    int number = errno == EEXIST ? names_taken_in(dir) : errno;
    free(name);
    errno = number;
    return nullptr;
}

// True when the entry at path (the file its links lead to, with follow)
// is where a file system is mounted, as a single file bound over another
// is: renaming over it fails.
static bool is_mount_point(const char *path, bool follow)
{
    statx_head sx;
    if (syscall(SYS_statx, AT_FDCWD, path, follow ? 0 : AT_SYMLINK_NOFOLLOW, 0, &sx) == 0 &&
        (sx.attributes_mask & attr_mount_root))
        return (sx.attributes & attr_mount_root) != 0;
    // An older kernel: only a mount of another file system shows.
    struct stat here, above;
    char *dir = joined(path, dir_length(path), ".");
    bool other = dir && (follow ? stat(path, &here) : lstat(path, &here)) == 0 &&
                 stat(dir, &above) == 0 && here.st_dev != above.st_dev;
    free(dir);
    return other;
}

// The passing name for a regular target, or false with errno.
static bool open_passing(replacement &r, const struct stat &st, const char *tag, mode_t mode,
                  unsigned flags)
{
    const char *file = r.target;
    if (flags & replace_through_links) {
        r.resolved = realpath(r.target, nullptr);
        if (!r.resolved)
            return false;
        file = r.resolved;
    }
    char *dir = joined(file, dir_length(file), "");
    if (dir && may_rename_in(dir, st))
        r.temp = make_passing(dir, tag, nullptr, mode, r.fd);
    int number = errno;
    free(dir);
    if (r.temp && !carry_label(r.fd, file)) {
        number = errno;
        (void)close(r.fd); // the label failure is the news
        r.fd = -1;
        (void)unlink(r.temp); // the passing name was made just now
        free(r.temp);
        r.temp = nullptr;
    }
    if (r.temp) {
        r.path = r.temp;
        return true;
    }
    free(r.resolved);
    r.resolved = nullptr;
    errno = number;
    return false;
}

bool carry_label(int fd, const char *from)
{
    ssize_t n = lgetxattr(from, label_attr, nullptr, 0);
    if (n <= 0)
        return true; // no label to keep, or no labels at all here
    char *label = static_cast<char *>(malloc(2 * static_cast<size_t>(n)));
    if (!label) {
        errno = ENOMEM;
        return false;
    }
    char *now = label + n;
    bool ok = true;
    n = lgetxattr(from, label_attr, label, static_cast<size_t>(n));
    if (n > 0) {
        size_t len = static_cast<size_t>(n);
        // A label that is there already needs no right to set it.
        if (fgetxattr(fd, label_attr, now, len) != n || memcmp(label, now, len) != 0)
            ok = fsetxattr(fd, label_attr, label, len, 0) == 0 || errno == ENOTSUP;
    }
    int number = errno;
    free(label);
    errno = number;
    return ok;
}

bool open_replacement(replacement &r, const char *target, const char *tag, int create_flags,
                      mode_t mode, unsigned flags)
{
    clear(r, target);
    struct stat st;
    if (stat(target, &st) != 0) {
        if ((flags & replace_dangling_links) && errno == ENOENT && lstat(target, &st) == 0 &&
            S_ISLNK(st.st_mode))
            return open_passing(r, st, tag, mode, flags & ~replace_through_links);
        r.fd = open(target, O_WRONLY | O_CREAT | O_CLOEXEC | create_flags, mode);
        return r.fd >= 0;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    int held = -1;
    if (names_kernel_file(target, held) || !S_ISREG(st.st_mode)) {
        r.keep_attributes = true;
        // What stands for one of this process's descriptors is written
        // through it, at its offset and in its append mode.
        int access = held >= 0 ? fcntl(held, F_GETFL) : -1;
        r.fd = access >= 0 && (access & O_ACCMODE) != O_RDONLY
                   ? fcntl(held, F_DUPFD_CLOEXEC, 0)
                   : open(target, O_WRONLY | O_CLOEXEC);
        return r.fd >= 0;
    }
    if (is_mount_point(target, flags & replace_through_links)) {
        r.keep_attributes = true;
        r.fd = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
        return r.fd >= 0;
    }
    if (open_passing(r, st, tag, mode, flags))
        return true;
    if (!(flags & replace_or_truncate) || (errno != EACCES && errno != EPERM && errno != EROFS))
        return false;
    r.fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    return r.fd >= 0;
}

bool make_beside(replacement &r, const char *target, const char *tag, const new_entry &entry)
{
    clear(r, target);
    char *dir = joined(target, dir_length(target), "");
    if (dir)
        r.temp = make_passing(dir, tag, &entry, 0, r.fd);
    int number = errno;
    free(dir);
    errno = number;
    if (!r.temp)
        return false;
    r.path = r.temp;
    return true;
}

bool close_replacement(replacement &r)
{
    int fd = r.fd;
    r.fd = -1;
    return fd < 0 || close(fd) == 0;
}

bool commit_replacement(replacement &r)
{
    bool ok = close_replacement(r);
    if (ok && r.temp && rename(r.temp, r.resolved ? r.resolved : r.target) != 0)
        ok = false;
    int number = errno;
    if (!ok && r.temp)
        (void)unlink(r.temp); // the target stays as it was; the failure is the news
    free(r.temp);
    free(r.resolved);
    clear(r, r.target);
    errno = number;
    return ok;
}

void drop_replacement(replacement &r)
{
    int number = errno;
    (void)close_replacement(r); // what it held is thrown away
    if (r.temp)
        (void)unlink(r.temp); // as above: only the passing name goes
    free(r.temp);
    free(r.resolved);
    clear(r, r.target);
    errno = number;
}
