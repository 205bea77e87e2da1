// The directory walk (see walk.h).
#include "platform/walk.h"
#include "common/dir_entries.h"
#include "common/fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// The directory of the entry at hand (-1 at the top) and the entry's name in it.
static int parent_fd = -1;
static const char *entry_name = nullptr;
static int walk_options = 0;

// A directory on the current path: its descriptor (-1 while released, see
// walk_contents), what it must be when it is opened again, and its name in
// the directory above (null at the top).
struct walk_level {
    walk_level *up;
    int fd;
    dev_t dev;
    ino_t ino;
    const char *name;
};

// Directories this far down close the descriptor of the one above them while
// their entries are handled and open it again afterwards, so that a tree of
// any depth needs this many descriptors and a few more.
static constexpr size_t open_levels = 32;

struct name_list {
    char **names;
    size_t count;
};

static void free_names(name_list &list);

// The names of the directory open on fd, read whole so that its entries
// can be handled while it is only looked things up in; false with errno
// when they can't all be read.
static bool read_names(int fd, name_list &list)
{
    list = {nullptr, 0};
    int copy = dup(fd); // closedir takes it; fd stays for the lookups
    if (copy < 0)
        return false;
    DIR *d = fdopendir(copy);
    if (!d) {
        close_keeping_errno(copy);
        return false;
    }
    size_t cap = 0;
    int failure = 0;
    for (;;) {
        errno = 0;
        dirent *e = readdir(d);
        if (!e) {
            failure = errno;
            break;
        }
        const char *n = e->d_name;
        if (is_dot_entry(n))
            continue;
        if (list.count == cap) {
            cap = cap ? cap * 2 : 16;
            char **grown = static_cast<char **>(realloc(list.names, cap * sizeof(char *)));
            if (!grown) {
                failure = ENOMEM;
                break;
            }
            list.names = grown;
        }
        char *name = strdup(n);
        if (!name) {
            failure = ENOMEM;
            break;
        }
        list.names[list.count++] = name;
    }
    (void)closedir(d); // read only
    if (failure) {
        free_names(list);
        errno = failure;
        return false;
    }
    return true;
}

static void free_names(name_list &list)
{
    for (size_t i = 0; i < list.count; ++i)
        free(list.names[i]);
    free(list.names);
}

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
    int fd = open_dir(at, lv.name, true);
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

static int walk_entry(int at, const char *name, const char *path, walk_level *up, walk_fn fn);

// The entries of the directory here, whose path is path and status st.
static int walk_contents(walk_level &here, const char *path, const struct stat &st, size_t depth,
                         walk_fn fn)
{
    name_list list;
    if (!read_names(here.fd, list)) {
        parent_fd = -1;
        entry_name = nullptr;
        return fn(path, &st, walk_lost);
    }
    bool released = depth >= open_levels;
    if (released) {
        close_input(here.up->fd);
        here.up->fd = -1;
    }
    size_t plen = strlen(path);
    int result = 0;
    for (size_t i = 0; i < list.count && result == 0; ++i) {
        size_t nlen = strlen(list.names[i]);
        char *child = here.fd >= 0 ? static_cast<char *>(malloc(plen + nlen + 2)) : nullptr;
        if (!child) {
            // Out of memory, or a subdirectory deep below could not find
            // this one again.
            if (here.fd < 0)
                errno = ENOENT;
            parent_fd = -1;
            entry_name = nullptr;
            result = fn(path, &st, walk_lost);
            break;
        }
        memcpy(child, path, plen);
        size_t end = plen;
        if (end == 0 || child[end - 1] != '/')
            child[end++] = '/';
        memcpy(child + end, list.names[i], nlen + 1);
        result = walk_entry(here.fd, list.names[i], child, &here, fn);
        free(child);
    }
    free_names(list);
    if (released)
        here.up->fd = open_again(*here.up, here.fd);
    return result;
}

// One entry: name in the directory open on at, which is up (null at the
// top, where name is the path and at AT_FDCWD).
static int walk_entry(int at, const char *name, const char *path, walk_level *up, walk_fn fn)
{
    struct stat st = {};
    bool below_top = up != nullptr;
    parent_fd = below_top ? at : -1;
    entry_name = below_top ? name : nullptr;
    if (below_top && (walk_options & walk_physical)) {
        if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fn(path, &st, walk_no_stat);
        if (S_ISLNK(st.st_mode))
            return fn(path, &st, walk_symlink);
    } else if (fstatat(at, name, &st, 0) != 0) {
        struct stat lst;
        if (fstatat(at, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode))
            return fn(path, &lst, walk_symlink);
        return fn(path, &st, walk_no_stat);
    }
    if (!S_ISDIR(st.st_mode))
        return fn(path, &st, walk_file);
    int fd = open_dir(at, name, below_top);
    if (fd < 0)
        return fn(path, &st, walk_dir_unreadable);
    // What was opened is what is walked, whatever was examined a moment ago.
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close_keeping_errno(fd);
        return fn(path, &st, walk_dir_unreadable);
    }
    size_t depth = 0;
    for (const walk_level *lv = up; lv; lv = lv->up, ++depth) {
        if (lv->dev == st.st_dev && lv->ino == st.st_ino) {
            // A link back into the current path: entering it would never end.
            close_input(fd);
            return (walk_options & walk_report_cycles) ? fn(path, &st, walk_cycle) : 0;
        }
    }
    walk_level here = {up, fd, st.st_dev, st.st_ino, name};
    int result = fn(path, &st, walk_dir);
    if (result == 0)
        result = walk_contents(here, path, st, depth + 1, fn);
    if (here.fd >= 0)
        close_input(here.fd);
    return result;
}

int walk_tree(const char *path, walk_fn fn, walk_option options)
{
    struct stat st;
    if (stat(path, &st) != 0 && lstat(path, &st) != 0)
        return -1;
    walk_options = options;
    int result = walk_entry(AT_FDCWD, path, path, nullptr, fn);
    parent_fd = -1;
    entry_name = nullptr;
    return result;
}

int walk_parent(const char **name)
{
    *name = entry_name;
    return parent_fd;
}
