// Replacing a file whole (see replace.h).
#include "common/replace.h"

#include "common/fd.h"
#include "common/names_taken.h"
#include "common/numtext.h"
#include "common/strings.h"
#include "common/trusted_link.h"
#include "platform/tempfile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio> // renameat
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

// The file system types whose files stand for the kernel's own state or
// for what some process holds open: never replaced, only written.
constexpr long proc_magic = 0x9fa0;
constexpr long sysfs_magic = 0x62656572;
// Times a target is looked at again when something takes its name
// between the look and the creation of a new file there.
constexpr int target_tries = 4;
// Passing names tried before giving up while others take them: each one
// random, so that only chance can have taken it.
constexpr int passing_tries = 1000;
// The random letters that end a passing name.
constexpr size_t passing_tail = 12;
// The attribute that holds a file's security label.
constexpr char label_attr[] = "security.selinux";

// The passing name that a signal removes: its one name in the folder
// open as passing_dir (-1: none), set before passing_dir tells a handler
// of it.  A signal between the rename and the reset of passing_dir finds
// no entry by that name: the file it named is the target now.
static volatile sig_atomic_t passing_dir = -1;
static const char *volatile passing_name;
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void on_stop(int sig)
{
    int dir = passing_dir;
    if (dir >= 0)
        (void)unlinkat(dir, passing_name, 0); // the tool ends either way
    (void)kill(getpid(), sig); // delivered, as it is now, once the handler returns
}

// From now on the signals remove name, made in the folder dir.  Their
// handler stays: with no passing name it ends the tool as the signal
// would have.  One that the tool came with ignored stays ignored.
static void guard_passing(int dir, const char *name)
{
    static bool handled = false;
    passing_name = name; // the replacement's own, freed only once passing_dir is -1
    passing_dir = dir;
    if (handled)
        return;
    handled = true;
    for (int sig : stop_signals) {
        struct sigaction act;
        if (sigaction(sig, nullptr, &act) != 0 || act.sa_handler == SIG_IGN)
            continue;
        act.sa_handler = on_stop;
        act.sa_flags = SA_RESETHAND; // the handler ends the tool as the signal would
        (void)sigaction(sig, &act, nullptr); // can't fail for these signals
    }
}

static void clear(replacement &r, const char *target)
{
    r = made_in_place(-1, target);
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

static bool same_node(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
}

static bool is_node(int fd, const struct stat &examined)
{
    struct stat now;
    return fstat(fd, &now) == 0 && same_node(now, examined);
}

// The folder of the path (whose directory part is dir_len bytes long),
// reached from at (a folder's descriptor, or AT_FDCWD), as a descriptor
// that only names it; -1 with errno.
static int open_folder(int at, const char *path, size_t dir_len)
{
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    if (dir_len == 0)
        return at == AT_FDCWD ? open(".", flags) : fcntl(at, F_DUPFD_CLOEXEC, 0);
    char *dir = joined(path, dir_len, "");
    if (!dir)
        return -1;
    int fd = openat(at, dir, flags);
    int number = errno;
    free(dir);
    errno = number;
    return fd;
}

// An entry on the way from a target to what its links lead to: the
// folder that holds it, held open so that every step after the look at
// the entry is taken in that folder, whatever is renamed above it, and
// the entry's path as reached, for messages and the names made beside it.
struct place {
    int dir;    // -1 when none
    char *path; // heap
};

static void free_place(place &p)
{
    if (p.dir >= 0)
        close_input(p.dir); // a folder only looked in
    free(p.path);
    p = {-1, nullptr};
}

static const char *entry_name(const place &p)
{
    return p.path + dir_length(p.path);
}

// The place of path, reached from at.
static bool find_place(place &p, int at, const char *path, const char *shown)
{
    p.path = joined(shown, strlen(shown), "");
    if (!p.path)
        return false;
    p.dir = open_folder(at, path, dir_length(path));
    if (p.dir >= 0)
        return true;
    free_place(p);
    return false;
}

// Where the links at a target lead, as far as they are followed.
enum class reached {
    nothing,  // no entry at the name
    dangling, // links that lead to no entry
    entry,    // an entry that is no link, or another user's link
    held,     // a descriptor of this process (/dev/stdout)
    kernel,   // a file of /proc or /sys, through a descriptor link of /proc
};

struct target_walk {
    place first;     // the target's own name
    place last;      // the entry reached (its own copy when no link was met)
    place proc;      // the descriptor link of /proc met on the way, if any
    struct stat st;  // the entry reached, itself (a link not followed); or the file held
    reached what;
    int held;        // reached::held: the descriptor
};

static void end_walk(target_walk &w)
{
    free_place(w.first);
    free_place(w.last);
    free_place(w.proc);
}

// The name that the kernel gives another process's file does not hold it
// (a pipe, a socket, a file since removed or of another mount namespace):
// the file is written through the descriptor link itself, as a file of
// /proc is, once checked to be the file found behind it.
static bool behind_link(target_walk &w, const struct stat &behind)
{
    free_place(w.last);
    w.last = w.proc;
    w.proc = {-1, nullptr};
    w.st = behind;
    w.what = reached::kernel;
    return true;
}

// The number of this process's own descriptor that the entry name of
// dir (a folder of /proc) stands for, as /proc/self/fd/N does, or -1.
static int own_descriptor(int dir, const char *name)
{
    if (*name < '0' || *name > '9')
        return -1;
    long number = 0;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || number > INT_MAX / 10)
            return -1;
        number = number * 10 + (*c - '0');
    }
    struct stat at, own;
    bool ours = fstat(dir, &at) == 0 && stat("/proc/self/fd", &own) == 0 &&
                at.st_dev == own.st_dev && at.st_ino == own.st_ino;
    return ours && number <= INT_MAX && fcntl(static_cast<int>(number), F_GETFD) >= 0
               ? static_cast<int>(number)
               : -1;
}

// The next place after the link at w.last, read as trusted_link allows;
// false with errno (ESTALE when no such link is there now).
static bool step_to(target_walk &w)
{
    char text[PATH_MAX];
    if (!read_trusted_link(w.last.dir, entry_name(w.last), text))
        return false;
    place next;
    bool absolute = text[0] == '/';
    char *shown = joined(w.last.path, absolute ? 0 : dir_length(w.last.path), text);
    if (!shown)
        return false;
    bool ok = find_place(next, absolute ? AT_FDCWD : w.last.dir, text, shown);
    free(shown);
    if (!ok)
        return false;
    free_place(w.last);
    w.last = next;
    return true;
}

// Follows the links at target that may be followed, one at a time, each
// looked at in its folder.  A descriptor link of /proc that stands for
// another process's file leads to that file by the name the kernel gives
// it, and only when that name still holds the same file.  false with
// errno when the way can't be taken.
static bool walk_target(target_walk &w, const char *target)
{
    w = {{-1, nullptr}, {-1, nullptr}, {-1, nullptr}, {}, reached::nothing, -1};
    if (!find_place(w.first, AT_FDCWD, target, target) || !find_place(w.last, AT_FDCWD, target, target)) {
        end_walk(w);
        return false;
    }
    struct stat behind;
    bool check_behind = false;
    for (int hop = 0;; ++hop) {
        const char *name = entry_name(w.last);
        if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            // A name that only a directory has ("d/", "."): it is that
            // directory, or what its folder's path makes of it.
            w.what = reached::entry;
            if (fstatat(w.last.dir, *name ? name : ".", &w.st, 0) != 0)
                break;
            if (!check_behind || same_node(w.st, behind))
                return true;
            return behind_link(w, behind);
        }
        if (fstatat(w.last.dir, name, &w.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                break;
            w.what = hop == 0 ? reached::nothing : reached::dangling;
            return !check_behind || behind_link(w, behind);
        }
        w.what = reached::entry;
        if (!S_ISLNK(w.st.st_mode) || !trusted_link(w.st)) {
            if (!check_behind || same_node(w.st, behind))
                return true;
            return behind_link(w, behind);
        }
        if (hop == link_hops) {
            errno = ELOOP;
            break;
        }
        if (is_kernel_fs(w.last.dir, false)) {
            // A link of /proc: a descriptor, a process's folder or file.
            int held = own_descriptor(w.last.dir, name);
            if (held >= 0 && fstat(held, &w.st) == 0) {
                w.what = reached::held;
                w.held = held;
                return true;
            }
            int through = openat(w.last.dir, name, O_PATH | O_CLOEXEC);
            if (through < 0)
                break;
            bool kernel = fstat(through, &behind) == 0 && is_kernel_fs(through, true);
            close_input(through); // only looked at
            if (kernel) {
                w.st = behind;
                w.what = reached::kernel;
                return true;
            }
            check_behind = true;
            free_place(w.proc);
            if (!find_place(w.proc, w.last.dir, name, w.last.path))
                break;
        }
        if (!step_to(w)) {
            if (errno == ESTALE)
                continue; // another link took its name since the look: looked at again
            break;
        }
    }
    end_walk(w);
    return false;
}

int stat_target(const char *target, struct stat &st)
{
    target_walk w;
    if (!walk_target(w, target))
        return -1;
    bool found = w.what != reached::nothing && w.what != reached::dangling;
    if (found)
        st = w.st;
    end_walk(w);
    errno = ENOENT;
    return found ? 0 : -1;
}

// False (errno EPERM) when a name made in dir could not be renamed over
// file: dir is sticky and neither the file nor dir is the user's (nor is
// the user the superuser).  A directory the user may not write at all
// shows when the passing name is made.
static bool may_rename_in(int dir, const struct stat &file)
{
    struct stat ds;
    if (fstat(dir, &ds) != 0)
        return false;
    uid_t me = geteuid();
    if ((ds.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && ds.st_uid != me) {
        errno = EPERM;
        return false;
    }
    return true;
}

// Makes a passing name in the folder dir, whose path dir_path ends in its
// slash or is empty: ".<tag>-<pid>-" and random letters, as a new file
// (entry null; its descriptor goes to fd) or as the entry.  Its path
// (heap), or null with errno.
static char *make_passing(int dir, const char *dir_path, const char *tag, const new_entry *entry,
                          mode_t mode, int &fd)
{
    size_t dir_len = strlen(dir_path);
    char *name = static_cast<char *>(malloc(dir_len + strlen(tag) + 32 + passing_tail));
    if (!name) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(name, dir_path, dir_len);
    char *tail = name + dir_len;
    const char *own = tail;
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
            fd = openat(dir, own, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            rc = fd < 0 ? -1 : 0;
        } else if (entry->kind == entry_kind::symlink) {
            rc = symlinkat(entry->text, dir, own);
        } else if (entry->kind == entry_kind::hard_link) {
            rc = linkat(AT_FDCWD, entry->text, dir, own, 0);
        } else {
            rc = mknodat(dir, own, entry->mode, entry->device);
        }
        if (rc == 0) {
            guard_passing(dir, own);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    int number = errno == EEXIST ? names_taken_in(dir_path) : errno;
    free(name);
    errno = number;
    return nullptr;
}

// r gets the folder and the path of the entry that its passing name is
// to take the place of; false (ENOMEM, EMFILE) with r as it was.
static bool take_place(replacement &r, const place &p)
{
    char *resolved = joined(p.path, strlen(p.path), "");
    int dir = resolved ? fcntl(p.dir, F_DUPFD_CLOEXEC, 0) : -1;
    if (dir < 0) {
        int number = errno;
        free(resolved);
        errno = number;
        return false;
    }
    r.resolved = resolved;
    r.dir = dir;
    passing_dir = dir; // p's folder, whose descriptor goes before r's
    return true;
}

// Gives up a passing name made at p just now, before r took its place.
static void unmake_passing(replacement &r, const place &p)
{
    int number = errno;
    if (r.fd >= 0)
        (void)close(r.fd); // what it held is thrown away
    r.fd = -1;
    (void)unlinkat(p.dir, last_name(r.temp), 0); // the failure before is the news
    passing_dir = -1;
    free(r.temp);
    r.temp = nullptr;
    errno = number;
}

// The passing name for a regular target at p (whose entry is st), or
// false with errno.
static bool open_passing(replacement &r, const place &p, const struct stat &st, const char *tag,
                         mode_t mode)
{
    char *dir = joined(p.path, dir_length(p.path), "");
    if (dir && may_rename_in(p.dir, st))
        r.temp = make_passing(p.dir, dir, tag, nullptr, mode, r.fd);
    int number = errno;
    free(dir);
    errno = number;
    if (!r.temp)
        return false;
    struct stat made;
    if (!carry_label(r.fd, p.path) || fstat(r.fd, &made) != 0 || !take_place(r, p)) {
        unmake_passing(r, p);
        return false;
    }
    r.temp_dev = made.st_dev;
    r.temp_ino = made.st_ino;
    r.path = r.temp;
    return true;
}

// fd, a FIFO opened without waiting, made to wait at its writes as the
// tool's own open would have made it; -1 with errno, fd closed.
static int waiting_again(int fd)
{
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        return fd;
    close_keeping_errno(fd);
    return -1;
}

// Opens the entry at p for writing in place, when it is still the node
// examined (st): never through a link, and without waiting at a FIFO
// that has no reader yet.  A FIFO without one is waited at through a
// descriptor that only names it, checked and reached again through its
// /proc link, so that nothing put at the name meanwhile is opened.  -1
// with errno, ESTALE when something else is there now.  through: p is a
// descriptor link of /proc, opened through to what it stands for (st),
// and a pipe that no one reads is refused (ENXIO), not waited at.
static int open_in_place(const place &p, const struct stat &st, bool through = false)
{
    const char *name = entry_name(p);
    bool fifo = S_ISFIFO(st.st_mode);
    int fd = openat(p.dir, name, O_WRONLY | O_CLOEXEC | (through ? 0 : O_NOFOLLOW) | (fifo ? O_NONBLOCK : 0));
    if (fd < 0 && fifo && errno == ENXIO && !through) {
        int named = openat(p.dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (named >= 0 && is_node(named, st)) {
            fd = open(link_of_fd(named).path, O_WRONLY | O_CLOEXEC);
        } else if (named >= 0) {
            errno = ESTALE;
        }
        if (named >= 0)
            close_keeping_errno(named);
    }
    if (fd < 0) {
        if (!through && (errno == ELOOP || errno == ENOENT))
            errno = ESTALE; // a link or nothing in its place
        return -1;
    }
    if (!is_node(fd, st)) {
        close_input(fd); // nothing was written
        errno = ESTALE;
        return -1;
    }
    return fifo ? waiting_again(fd) : fd;
}

// Frees what r holds, the folder too.
static void release(replacement &r)
{
    if (r.temp)
        passing_dir = -1; // before its folder's descriptor goes
    if (r.in_place >= 0)
        close_input(r.in_place); // nothing was written through it
    if (r.dir >= 0)
        close_input(r.dir); // a folder only named entries in
    free(r.temp);
    free(r.resolved);
    clear(r, r.target);
}

// Gives the new file open as fd the old one's owner and group (st), and
// with keep_mode its permission bits; false with errno EPERM when the user
// may not give them.
static bool keep_owner(int fd, const struct stat &st, bool keep_mode)
{
    if (fchownat(fd, "", st.st_uid, st.st_gid, AT_EMPTY_PATH) != 0)
        return false;
    // Set-id bits are not carried: they were given to the old content.
    return !keep_mode || fchmod(fd, st.st_mode & 01777) == 0;
}

// replace_as_opened, for the regular file at p (st): opened for writing
// first, as the tool's own open would, so that what it refuses is refused
// before a passing name is made.  1 when open, 0 when not (errno), -1 when
// something else took the name meanwhile.
static int replace_opened(replacement &r, const place &p, const struct stat &st, const char *tag,
                          mode_t mode, unsigned flags)
{
    int fd = open_in_place(p, st);
    if (fd < 0)
        return errno == ESTALE ? -1 : 0;
    // Renaming over a file with other names would part it from them.
    bool alone = st.st_nlink == 1;
    bool made = alone && open_passing(r, p, st, tag, mode);
    if (made && keep_owner(r.fd, st, flags & replace_keeps_mode)) {
        r.in_place = fd;
        return 1;
    }
    if (made) {
        int number = errno;
        unmake_passing(r, p);
        release(r);
        errno = number;
    }
    // Else written in place, where the user may write the file, if not its
    // folder, or can't give the new one the old one's owner.
    if ((alone && errno != EACCES && errno != EPERM && errno != EROFS) || ftruncate(fd, 0) != 0) {
        close_keeping_errno(fd);
        return 0;
    }
    r.fd = fd;
    return 1;
}

// True when the entry at p (st) is where a file system is mounted, as a
// file bound over a file of another file system is: renaming over it
// fails.  (The system of the device has no statx, which would also
// tell a file bound over one of its own file system.)
static bool is_mount_point(const place &p, const struct stat &st)
{
    struct stat above;
    return fstat(p.dir, &above) == 0 && above.st_dev != st.st_dev;
}

// Writes the entry that w reached in place: r.fd, or -1 with errno.
static int open_reached(replacement &r, const target_walk &w)
{
    r.keep_attributes = true;
    if (w.what == reached::held) {
        // What stands for one of this process's descriptors is written
        // through it, at its offset and in its append mode.
        int access = fcntl(w.held, F_GETFL);
        if (access >= 0 && (access & O_ACCMODE) != O_RDONLY)
            return r.fd = fcntl(w.held, F_DUPFD_CLOEXEC, 0);
        return r.fd = open_in_place(w.last, w.st, true);
    }
    r.fd = open_in_place(w.last, w.st, w.what == reached::kernel);
    if (r.fd >= 0 && S_ISREG(w.st.st_mode) && !is_kernel_fs(r.fd, true) && ftruncate(r.fd, 0) != 0) {
        close_keeping_errno(r.fd);
        r.fd = -1;
    }
    return r.fd;
}

// Opens what new content for the target that w looked at goes into; 1
// when open, 0 when not (errno), -1 when something took the empty name
// meanwhile and the target must be looked at again.
static int open_walked(replacement &r, const target_walk &w, const char *tag, int create_flags,
                       mode_t mode, unsigned flags)
{
    if (w.what == reached::nothing) {
        r.fd = openat(w.last.dir, entry_name(w.last), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | create_flags,
                      mode);
        return r.fd >= 0 ? 1 : errno == EEXIST ? -1 : 0;
    }
    // A link that another user may change is never followed; links of
    // root and of the user lead to the file replaced only when asked.
    bool foreign = S_ISLNK(w.st.st_mode);
    const place &at = flags & replace_through_links ? w.last : w.first;
    struct stat st;
    if (w.what == reached::dangling) {
        // Following it would make a file wherever the link's owner chose.
        if (!(flags & replace_dangling_links)) {
            errno = EEXIST;
            return 0;
        }
        return fstatat(w.first.dir, entry_name(w.first), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               open_passing(r, w.first, st, tag, mode);
    }
    if (S_ISDIR(w.st.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    bool kernel = w.what != reached::entry || (!foreign && is_kernel_fs(w.last.dir, true));
    if (kernel || (!foreign && (!S_ISREG(w.st.st_mode) || is_mount_point(w.last, w.st)))) {
        if (open_reached(r, w) >= 0 || errno != ESTALE)
            return r.fd >= 0;
        // Something else took the node's name: it is replaced as a file.
        r.keep_attributes = false;
    }
    if (fstatat(at.dir, entry_name(at), &st, AT_SYMLINK_NOFOLLOW) != 0)
        st = w.st;
    if ((flags & replace_as_opened) && S_ISREG(st.st_mode))
        return replace_opened(r, at, st, tag, mode, flags);
    if (open_passing(r, at, st, tag, mode))
        return 1;
    if (!(flags & replace_or_truncate) || foreign || (errno != EACCES && errno != EPERM && errno != EROFS))
        return 0;
    // The user may write the file, if not its folder.
    int number = errno;
    r.fd = open_in_place(w.last, w.st);
    if (r.fd >= 0 && ftruncate(r.fd, 0) != 0) {
        close_keeping_errno(r.fd);
        r.fd = -1;
    }
    if (r.fd < 0 && errno == ESTALE)
        errno = number;
    return r.fd >= 0;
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
    int rc = -1;
    for (int attempt = 0; rc < 0 && attempt < target_tries; ++attempt) {
        target_walk w;
        if (!walk_target(w, target))
            return false;
        rc = open_walked(r, w, tag, create_flags, mode, flags);
        int number = errno;
        end_walk(w);
        errno = number;
    }
    if (rc < 0)
        errno = EEXIST;
    return rc > 0;
}

bool make_beside(replacement &r, const char *target, const char *tag, const new_entry &entry)
{
    clear(r, target);
    place p;
    if (!find_place(p, AT_FDCWD, target, target))
        return false;
    char *dir = joined(target, dir_length(target), "");
    if (dir)
        r.temp = make_passing(p.dir, dir, tag, &entry, 0, r.fd);
    bool ok = r.temp && take_place(r, p);
    if (r.temp && !ok)
        unmake_passing(r, p);
    int number = errno;
    free(dir);
    free_place(p);
    errno = number;
    if (ok)
        r.path = r.temp;
    return ok;
}

bool close_replacement(replacement &r)
{
    int fd = r.fd;
    r.fd = -1;
    return fd < 0 || close(fd) == 0;
}


// The rename over the target failed as busy (a file bound over it from
// its own file system): the new content goes into the target through the
// descriptor opened and checked before, from the passing name, which must
// still be the file made.
static bool copy_in_place(replacement &r)
{
    int in = openat(r.dir, last_name(r.temp), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    bool ok = in >= 0 && fstat(in, &st) == 0;
    if (ok && (st.st_dev != r.temp_dev || st.st_ino != r.temp_ino)) {
        errno = EBUSY; // not the file made: the rename's failure is what to say
        ok = false;
    }
    ok = ok && ftruncate(r.in_place, 0) == 0;
    for (off_t left = ok ? st.st_size : 0; left > 0;) {
        ssize_t n = sendfile(r.in_place, in, nullptr, static_cast<size_t>(left));
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the file made ended early
            ok = false;
            break;
        }
        left -= n;
    }
    int number = errno;
    if (in >= 0)
        close_input(in);
    int out = r.in_place;
    r.in_place = -1;
    if (close(out) != 0 && ok) {
        number = errno;
        ok = false;
    }
    errno = number;
    return ok;
}

bool commit_replacement(replacement &r)
{
    bool ok = close_replacement(r);
    bool renamed = ok && r.temp && renameat(r.dir, last_name(r.temp), r.dir, last_name(r.resolved)) == 0;
    if (ok && r.temp && !renamed)
        ok = errno == EBUSY && r.in_place >= 0 && copy_in_place(r);
    int number = errno;
    if (r.temp && !renamed)
        (void)unlinkat(r.dir, last_name(r.temp), 0); // the target stays as it was; the failure is the news
    release(r);
    errno = number;
    return ok;
}

void drop_replacement(replacement &r)
{
    int number = errno;
    (void)close_replacement(r); // what it held is thrown away
    if (r.temp && r.dir >= 0)
        (void)unlinkat(r.dir, last_name(r.temp), 0); // as above: only the passing name goes
    release(r);
    errno = number;
}
