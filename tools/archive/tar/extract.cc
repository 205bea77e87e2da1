// tar's extraction: creates each member that the reader hands over, safely
// beneath the current directory.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errout.h"
#include "common/fd.h"
#include "common/trusted_link.h"
#include "tools/archive/tar/tar.h"

namespace tar {

// Symbolic links that this run extracted: no later member is resolved
// through one of them, so that nothing lands outside the directory.
struct made_link {
    dev_t dev;
    ino_t ino;
    made_link *next;
};
static made_link *made_links;

// The directory of the last member's parent path, kept while no extracted
// entry can have changed what that path names.
static text_buf cached_parent;
static int cached_parent_fd = -1;

static constexpr int resolve_failed = -1;
static constexpr int resolve_refused = -2; // a link of the archive
static constexpr int resolve_foreign = -3; // a link of another user
static constexpr int member_is_archive = -4; // the name holds the archive being read

static constexpr char text_dotdot[] = "name contains \"..\"";
static constexpr char text_target_dotdot[] = "link target contains \"..\"";
static constexpr char text_made_link[] = "path leads through a symbolic link from the archive";
static constexpr char text_foreign_link[] = "path leads through another user's symbolic link";
static constexpr char text_is_link[] = "the name is a symbolic link, not replaced";

// The member at hand: the texts that its messages name.
static char *member_name;
static char *link_target;

// ---- paths of extracted members ----

static bool has_dotdot(const char *path)
{
    for (const char *p = path; *p;) {
        const char *end = strchrnul(p, '/');
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

static void strip_leading_slashes(char *path)
{
    size_t n = span_of(path, '/', '/');
    if (n)
        memmove(path, path + n, strlen(path + n) + 1);
}

static bool made_by_archive(const struct stat &st)
{
    for (const made_link *m = made_links; m; m = m->next)
        if (m->dev == st.st_dev && m->ino == st.st_ino)
            return true;
    return false;
}

[[nodiscard]] static bool remember_made_link(const struct stat &st)
{
    made_link *m = static_cast<made_link *>(malloc(sizeof(made_link)));
    if (!m)
        return false;
    *m = {st.st_dev, st.st_ino, made_links};
    made_links = m;
    return true;
}

// A link that another user than root and the one running tar made: it may
// have been planted to lead tar out of the directory, and is never
// followed.
static bool is_foreign_link(const struct stat &st)
{
    return S_ISLNK(st.st_mode) && !trusted_link(st);
}

static bool unresolved(int fd)
{
    return fd == resolve_failed || fd == resolve_refused || fd == resolve_foreign;
}

static void close_dir(int fd)
{
    if (fd >= 0)
        close_input(fd); // a directory opened only to walk through
}

static int walk_dirs(int start, const char *text, size_t len, bool make, int &links);

// One step of a walk: the directory name inside dir (made first when
// missing and make is set), as a new descriptor.
static int step_into(int dir, const char *name, bool make, int &links)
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
    if (++links > link_hops) {
        errno = ELOOP;
        return resolve_failed;
    }
    // Whose link it is and what it says come from one look at it, so that
    // a link swapped in meanwhile is not the one followed.
    char target[PATH_MAX];
    if (!read_link_once(dir, name, target, st)) {
        if (errno == ESTALE)
            return step_into(dir, name, make, links); // something else took its name: looked at again
        return resolve_failed;
    }
    if (made_by_archive(st))
        return resolve_refused;
    if (is_foreign_link(st))
        return resolve_foreign;
    return walk_dirs(dir, target, strlen(target), false, links);
}

// Walks the directories named by the first len bytes of text from start, one
// component at a time: a symbolic link that this run extracted is never
// passed (resolve_refused), nor one of another user (resolve_foreign); one
// that was there before is followed, its target walked the same way.  With
// make, missing directories of text are made (0755, failures show at the
// next step).  Returns a new descriptor of the last directory, or
// resolve_failed with errno set.
static int walk_dirs(int start, const char *text, size_t len, bool make, int &links)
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
        if (own)
            close_keeping_errno(fd);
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
static int open_parent(const char *path, bool make, const char *&leaf)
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

static void forget_parent()
{
    close_dir(cached_parent_fd);
    cached_parent_fd = -1;
}

// open_parent for member_name, the descriptor kept for the next member.
static int member_parent(bool make, const char *&leaf)
{
    const char *slash = strrchr(member_name, '/');
    if (!slash) {
        leaf = member_name;
        return AT_FDCWD;
    }
    size_t len = static_cast<size_t>(slash - member_name);
    leaf = slash + 1;
    if (cached_parent_fd >= 0 && cached_parent.cap > len &&
        strncmp(cached_parent.text, member_name, len) == 0 && cached_parent.text[len] == '\0')
        return cached_parent_fd;
    int links = 0;
    int fd = walk_dirs(AT_FDCWD, member_name, len, make, links);
    if (fd >= 0) {
        forget_parent();
        reserve(cached_parent, len);
        memcpy(cached_parent.text, member_name, len);
        cached_parent.text[len] = '\0';
        cached_parent_fd = fd;
    }
    return fd;
}

// A resolution that did not give a directory: says why.
static void warn_unresolved(int result, const char *what)
{
    if (result == member_is_archive) {
        tar_warn_text(what, member_name, text_archive_itself);
        exit_status = 1;
    } else if (result == resolve_refused) {
        tar_warn_text(what, member_name, text_made_link);
    } else if (result == resolve_foreign) {
        tar_warn_text(what, member_name, text_foreign_link);
        exit_status = 1;
    } else {
        tar_warn(what, member_name);
    }
}

// ---- creating members ----

static const char *action_of(const struct stat &st, char type)
{
    if (type == type_hard_link)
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

static void make_hard_link(int dir, const char *leaf)
{
    const char *target_leaf;
    int target_dir = open_parent(link_target, false, target_leaf);
    if (unresolved(target_dir)) {
        warn_unresolved(target_dir, "create link");
        return;
    }
    if (linkat(target_dir, target_leaf, dir, leaf, 0) != 0)
        tar_warn("create link", member_name);
    close_dir(target_dir);
}

static void make_symlink(int dir, const char *leaf)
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

// A directory member takes the place of another user's link at its name:
// followed, it would lead the members below it where that user chose.
static bool make_directory(int dir, const char *leaf, mode_t mode)
{
    if (mkdirat(dir, leaf, mode) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_foreign_link(st)) {
        errno = EEXIST; // what stands there stays, and is the news
        return false;
    }
    return unlinkat(dir, leaf, 0) == 0 && mkdirat(dir, leaf, mode) == 0;
}

// The file of the member at hand was made by this run, not found there.
static bool file_created;

// Whether the file open on fd belongs to the member's owner and group, who
// alone may have a set-id file of it.
static bool owned_as_member(int fd, const struct stat &member)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_uid == member.st_uid && st.st_gid == member.st_gid;
}

// The name leaf in dir holds one of the archive's own files (not through
// a link: a link is what the member replaces).
static bool holds_archive(int dir, const char *leaf)
{
    struct stat st;
    return fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && is_archive_file(st);
}

// Opens a regular file to fill: never through a symbolic link, and never
// into a device, FIFO or anything else that is not a plain file.  A new
// file has no set-id bits until its data is in (finish_member_file); one
// that was there loses them unless it is the member's owner's.  One that
// was there is emptied only once the file opened is known not to be the
// archive (member_is_archive).
static int open_member_file(int dir, const char *leaf, const struct stat &member)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dir, leaf, flags | O_EXCL, member.st_mode & 01777);
    file_created = fd >= 0;
    if (fd >= 0 || errno != EEXIST)
        return fd;
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
        return -1;
    }
    fd = openat(dir, leaf, flags, member.st_mode & 01777);
    if (fd < 0)
        return -1;
    int refused = fstat(fd, &st) != 0 ? -1 : is_archive_file(st) ? member_is_archive : 0;
    if (refused == 0 && (st.st_mode & 06000) && !owned_as_member(fd, member) &&
        fchmod(fd, st.st_mode & 01777) != 0)
        refused = -1;
    if (refused == 0 && ftruncate(fd, 0) != 0)
        refused = -1;
    if (refused != 0) {
        close_keeping_errno(fd); // nothing was written to it
        return refused;
    }
    return fd;
}

// A node that mknodat has just made gets the member's owner through a
// descriptor of its own, and only when the name still holds a node of
// this run: one entry, of the member's type and device, made by us.
static void give_node_owner(int dir, const char *leaf, const struct stat &member)
{
    int fd = openat(dir, leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink == 1 && st.st_uid == euid &&
        (st.st_mode & S_IFMT) == (member.st_mode & S_IFMT) &&
        (S_ISFIFO(st.st_mode) || st.st_rdev == member.st_rdev))
        // The owner is a courtesy of the archive: not having it loses nothing.
        (void)fchownat(fd, "", member.st_uid, member.st_gid, AT_EMPTY_PATH);
    close_input(fd); // a path descriptor only
}

int extract_member(member &m)
{
    member_name = m.name;
    link_target = m.target;
    const struct stat &st = m.st;
    char type = m.type;
    strip_leading_slashes(member_name);
    const char *what = action_of(st, type);
    if (has_dotdot(member_name)) {
        tar_warn_text(what, member_name, text_dotdot);
        return -1;
    }
    if (type == type_hard_link) {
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
        if (dir == resolve_refused || dir == resolve_foreign) {
            warn_unresolved(dir, what);
            return -1;
        }
        if (dir != resolve_failed && holds_archive(dir, leaf)) {
            warn_unresolved(member_is_archive, what);
            return -1;
        }
        if (dir == resolve_failed || unlinkat(dir, leaf, 0) != 0)
            tar_warn("delete file", member_name);
        else
            forget_parent(); // the removed entry may have been on its path
    }
    int dir = member_parent(true, leaf);
    if (unresolved(dir)) {
        warn_unresolved(dir, what);
        return -1;
    }
    if (type == type_hard_link) {
        make_hard_link(dir, leaf);
        return -1;
    }
    switch (st.st_mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
        if (mknodat(dir, leaf, st.st_mode & ~mode_t{06000}, st.st_rdev) != 0)
            tar_warn("mknod", member_name);
        else if (euid == 0)
            give_node_owner(dir, leaf, st);
        return -1;
    case S_IFDIR:
        if (!make_directory(dir, leaf, st.st_mode & 07777))
            tar_warn("create directory", member_name);
        return -1;
    case S_IFLNK:
        make_symlink(dir, leaf);
        return -1;
    default: {
        int fd = open_member_file(dir, leaf, st);
        if (fd == member_is_archive)
            warn_unresolved(fd, what);
        else if (fd < 0 && errno == ELOOP)
            tar_warn_text("create file", member_name, text_is_link);
        else if (fd < 0)
            tar_warn("create file", member_name);
        return fd < 0 ? -1 : fd;
    }
    }
}

// The set-id bits come last, once the data can no longer clear them, and
// only for a new file of the member's owner and group.
void finish_member_file(int fd, const member &m)
{
    if (file_created && (m.st.st_mode & 06000) && owned_as_member(fd, m.st) &&
        fchmod(fd, m.st.st_mode & 07777) != 0)
        tar_warn("set mode of", member_name);
    struct timespec times[2] = {{m.st.st_mtime, 0}, {m.st.st_mtime, 0}};
    if (futimens(fd, times) != 0)
        tar_warn("set utime of ", member_name);
    if (close(fd) != 0)
        tar_die(msg_short_write);
}

}
