// Replacing a file whole (see replace.h).
#include "common/replace.h"

#include "common/numtext.h"
#include "common/strings.h"

#include <cerrno>
#include <climits>
#include <cstdio> // rename
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The file system types whose files stand for the kernel's own state or
// for what some process holds open: never replaced, only written.
constexpr long proc_magic = 0x9fa0;
constexpr long sysfs_magic = 0x62656572;
// Links followed at the most while looking for such a name, as the kernel's limit.
constexpr int link_hops = 40;
// Passing names tried before giving up while others take them.
constexpr uint64_t passing_tries = 1000;

void clear(replacement &r, const char *target)
{
    r = {-1, target, nullptr, nullptr, target, false};
}

// a followed by the first b_len bytes of b, in a heap buffer.
char *joined(const char *a, size_t a_len, const char *b)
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
size_t dir_length(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

bool is_kernel_fs(int fd, bool sysfs_too)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    return fs.f_type == proc_magic || (sysfs_too && fs.f_type == sysfs_magic);
}

// True when path (its last component, through the links it is) is a file
// of /proc or /sys, or reaches one through a link that lives in /proc: a
// descriptor of some process (/dev/stdout, /proc/self/fd/1), which stands
// for an open file and not for a name in a directory.
bool names_kernel_file(const char *path)
{
    char *current = joined(path, strlen(path), "");
    bool found = false;
    for (int hop = 0; current && hop < link_hops && !found; ++hop) {
        int fd = open(current, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            break;
        struct stat st;
        bool is_link = fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
        found = is_kernel_fs(fd, !is_link);
        (void)close(fd); // opened only to look at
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
bool may_rename_in(const char *dir, const struct stat &file)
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
// ".<tag>-<pid>-<n>" for the first n not taken, as a new file (entry null;
// its descriptor goes to fd) or as the entry.  The name (heap), or null
// with errno.
char *make_passing(const char *dir, const char *tag, const new_entry *entry, mode_t mode, int &fd)
{
    size_t dir_len = strlen(dir);
    char *name = static_cast<char *>(malloc(dir_len + strlen(tag) + 48));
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
    for (uint64_t attempt = 0; attempt < passing_tries; ++attempt) {
        tail[utoa_dec(tail, attempt)] = '\0';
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
    int number = errno;
    free(name);
    errno = number;
    return nullptr;
}

// The passing name for a regular target, or false with errno.
bool open_passing(replacement &r, const struct stat &st, const char *tag, mode_t mode,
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
    if (r.temp) {
        r.path = r.temp;
        return true;
    }
    free(r.resolved);
    r.resolved = nullptr;
    errno = number;
    return false;
}

} // namespace

bool open_replacement(replacement &r, const char *target, const char *tag, int create_flags,
                      mode_t mode, unsigned flags)
{
    clear(r, target);
    struct stat st;
    if (stat(target, &st) != 0) {
        r.fd = open(target, O_WRONLY | O_CREAT | O_CLOEXEC | create_flags, mode);
        return r.fd >= 0;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(st.st_mode) || names_kernel_file(target)) {
        r.keep_attributes = true;
        r.fd = open(target, O_WRONLY | O_CLOEXEC);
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
