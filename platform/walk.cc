// The directory walk (see walk.h).
#include "platform/walk.h"
#include "common/dir_names.h"
#include "common/fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The directory of the entry at hand (-1 at the top) and the entry's name in it.
static int parent_fd = -1;
static const char *entry_name = nullptr;
static int walk_options = 0;

// A directory on the current path: its descriptor (-1 while released, see
// walk_contents), what it must be when it is opened again, and where its
// name in the directory above stands in names (none at the top).
struct walk_level {
    walk_level *up;
    int fd;
    dev_t dev;
    ino_t ino;
    size_t name_at;
};

// Directories this far down close the descriptor of the one above them while
// their entries are handled and open it again afterwards, so that a tree of
// any depth needs this many descriptors and a few more.
static constexpr size_t open_levels = 32;

// Two buffers that grow as the walk goes down and are used again as it
// comes back, so that the walk allocates nothing for each entry (the
// device's allocator hands small blocks back to the system as soon as they
// are free, at a cost for every directory):
//   names: the names of every directory on the current path, each level's
//   after those of the one above (as read_names leaves them);
//   path: the path of the entry at hand.
// A deeper level may move either, so positions in them are kept, never
// addresses.
static grow_buf names;
static grow_buf path;

static bool is_level(int fd, const walk_level &lv)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == lv.dev && st.st_ino == lv.ino;
}

// Opens the directory name of the one open on at, as the walk enters it.
static int open_dir(int at, const char *name, bool below_top)
{
    int nofollow = below_top && (walk_options & walk_physical) ? O_NOFOLLOW : 0;
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
}

// A new descriptor of lv, a released directory, by its names from the
// nearest directory above that is still open, each step the directory
// recorded; -1 when one is not.
static int open_by_names(const walk_level &lv)
{
    walk_level *up = lv.up; // the top is never released, so there is one
    int at = up->fd >= 0 ? up->fd : open_by_names(*up);
    if (at < 0)
        return -1;
    int fd = open_dir(at, names.bytes + lv.name_at, true);
    if (at != up->fd)
        close_input(at);
    if (fd >= 0 && !is_level(fd, lv)) {
        close_input(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

// lv again, through ".." of the directory below it, open on child (-1
// when it is lost too), or else by its names.
static int open_again(const walk_level &lv, int child)
{
    if (child >= 0) {
        int fd = openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && is_level(fd, lv))
            return fd;
        if (fd >= 0)
            close_input(fd);
    }
    return open_by_names(lv);
}

static int walk_entry(int at, const char *name, size_t name_at, walk_level *up, walk_fn fn);

// The entries of the directory here, whose path is the first length bytes
// of path and whose status is st.
static int walk_contents(walk_level &here, size_t length, const struct stat &st, size_t depth,
                         walk_fn fn)
{
    size_t first = names.used;
    if (!read_names(here.fd, names)) {
        names.used = first;
        parent_fd = -1;
        entry_name = nullptr;
        return fn(path.bytes, &st, walk_lost);
    }
    size_t end = names.used;
    bool released = depth >= open_levels;
    if (released) {
        close_input(here.up->fd);
        here.up->fd = -1;
    }
    const char *sep = length == 0 || path.bytes[length - 1] != '/' ? "/" : "";
    int result = 0;
    // The type read_names keeps beside each name is not needed: the walk
    // looks at every entry itself.
    for (size_t at = first; at < end && result == 0;) {
        const char *name = take_name(names, at);
        size_t name_at = static_cast<size_t>(name - names.bytes);
        if (here.fd < 0 || !path_push(path, sep, name)) {
            // Out of memory, or a subdirectory deep below could not find
            // this one again.
            if (here.fd < 0)
                errno = ENOENT;
            parent_fd = -1;
            entry_name = nullptr;
            result = fn(path.bytes, &st, walk_lost);
            break;
        }
        result = walk_entry(here.fd, name, name_at, &here, fn);
        path_cut(path, length);
    }
    names.used = first;
    if (released)
        here.up->fd = open_again(*here.up, here.fd);
    return result;
}

// One entry: name (at name_at in names) in the directory open on at, which
// is up (null at the top, where name is the path and at AT_FDCWD); its
// path is in path.
static int walk_entry(int at, const char *name, size_t name_at, walk_level *up, walk_fn fn)
{
    struct stat st = {};
    bool below_top = up != nullptr;
    parent_fd = below_top ? at : -1;
    entry_name = below_top ? name : nullptr;
    size_t length = path.used;
    if (below_top && (walk_options & walk_physical)) {
        if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fn(path.bytes, &st, walk_no_stat);
        if (S_ISLNK(st.st_mode))
            return fn(path.bytes, &st, walk_symlink);
    } else if (fstatat(at, name, &st, 0) != 0) {
        struct stat lst;
        if (fstatat(at, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode))
            return fn(path.bytes, &lst, walk_symlink);
        return fn(path.bytes, &st, walk_no_stat);
    }
    if (!S_ISDIR(st.st_mode))
        return fn(path.bytes, &st, walk_file);
    int fd = open_dir(at, name, below_top);
    if (fd < 0)
        return fn(path.bytes, &st, walk_dir_unreadable);
    // What was opened is what is walked, whatever was examined a moment ago.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close_keeping_errno(fd);
        return fn(path.bytes, &st, walk_dir_unreadable);
    }
    size_t depth = 0;
    for (const walk_level *lv = up; lv; lv = lv->up, ++depth) {
        if (lv->dev == st.st_dev && lv->ino == st.st_ino) {
            // A link back into the current path: entering it would never end.
            close_input(fd);
            return (walk_options & walk_report_cycles) ? fn(path.bytes, &st, walk_cycle) : 0;
        }
    }
    walk_level here = {up, fd, st.st_dev, st.st_ino, name_at};
    int result = fn(path.bytes, &st, walk_dir);
    if (result == 0)
        result = walk_contents(here, length, st, depth + 1, fn);
    if (here.fd >= 0)
        close_input(here.fd);
    return result;
}

int walk_tree(const char *top, walk_fn fn, walk_option options)
{
    struct stat st;
    if (stat(top, &st) != 0 && lstat(top, &st) != 0)
        return -1;
    path.used = 0;
    if (!path_push(path, "", top))
        return -1;
    walk_options = options;
    int result = walk_entry(AT_FDCWD, top, 0, nullptr, fn);
    parent_fd = -1;
    entry_name = nullptr;
    return result;
}

int walk_parent(const char **name)
{
    *name = entry_name;
    return parent_fd;
}
