// The walk of a tree (see walk.h).
#include "common/walk.h"

#include "common/dir_names.h"
#include "common/fd.h"
#include "common/strings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

// A folder on the current path, from the operand down.
struct walk_level {
    int fd;            // -1 while released (see below), or once lost
    struct stat st;    // as examined; what the folder must be when opened again
    const char *name;  // in the parent's names, or the operand
    grow_buf names;    // read whole on entering
    size_t next;       // where the next name starts in names
    size_t path_len;   // of the path, naming this folder
    int error;         // why its contents are not all walked (or, once
                       // lost, why), 0 while they are
    void *data;        // the tool's
    unsigned char type;
    bool via_link;
    bool released;     // the parent's descriptor is closed while this one is walked
};

struct walk_state {
    walk_level *at;
    size_t depth;
    size_t room;
    size_t open_levels;
    grow_buf path;
    const walk_options *options;
    walk_fn fn;
};

static bool same_node(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static bool is_folder(int fd, const struct stat &st)
{
    struct stat now;
    return fstat(fd, &now) == 0 && S_ISDIR(now.st_mode) && same_node(now, st);
}

// Descriptors kept aside from the levels: the standard three, the one
// being entered, those that finding a folder again holds for a moment,
// and a tool's own few (a file it reads or writes, a folder it checks).
constexpr size_t spare_fds = 10;
constexpr size_t most_open_levels = 16;

size_t walk_open_levels(const walk_options &options)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most_open_levels;
    size_t per_level = options.fds_per_level ? options.fds_per_level : 1;
    rlim_t room = limit.rlim_cur > spare_fds ? (limit.rlim_cur - spare_fds) / per_level : 0;
    return room < 1 ? 1 : room > most_open_levels ? most_open_levels : static_cast<size_t>(room);
}

int open_parent(int fd, const struct stat &above)
{
    int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up >= 0 && !is_folder(up, above)) {
        close_input(up);
        errno = ESTALE;
        return -1;
    }
    return up;
}

// The folder at depth i again, released while the one below it was
// walked, by its names from the nearest level above that is still open,
// each step checked.  -1 with errno when it is no longer where it was.
static int find_again(const walk_state &w, size_t i)
{
    size_t k = i;
    while (k > 0 && w.at[k - 1].fd < 0)
        --k;
    if (k == 0) {
        errno = ESTALE;
        return -1; // the operand is never found by its name again; lost with it
    }
    int fd = w.at[k - 1].fd;
    for (; k <= i; ++k) {
        const walk_level &step = w.at[k];
        int follow = step.via_link ? 0 : O_NOFOLLOW;
        int next = openat(fd, step.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        if (fd != w.at[k - 1].fd)
            close_input(fd);
        fd = next;
        if (fd < 0)
            return -1;
        if (!is_folder(fd, step.st)) {
            close_input(fd);
            errno = ESTALE;
            return -1;
        }
    }
    return fd;
}

static void set_stat(walk_entry &e, const struct stat &st)
{
    e.st = new (e.room.bytes) struct stat(st);
}

// Examines e as the walk finds it: its own status, a link's target's where
// links are followed (a link that leads nowhere is given as the link, with
// why in error).  false with errno when it can't.
static bool examine(walk_entry &e)
{
    struct stat own;
    e.via_link = false;
    if (fstatat(e.at, e.name, &own, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (e.follow && S_ISLNK(own.st_mode)) {
        struct stat target;
        if (fstatat(e.at, e.name, &target, 0) == 0) {
            set_stat(e, target);
            e.via_link = true;
            return true;
        }
        e.error = errno;
    }
    set_stat(e, own);
    return true;
}

const struct stat *walk_stat(walk_entry &e)
{
    if (!e.st && !examine(e))
        return nullptr;
    return e.st;
}

static walk_next visit(walk_state &w, walk_entry &e, walk_kind kind, int error = 0)
{
    e.kind = kind;
    e.error = error;
    e.path = w.path.bytes;
    return w.fn(e);
}

static void *data_above(const walk_state &w, size_t depth)
{
    return depth == 0 ? nullptr : w.at[depth - 1].data;
}

// Enters the folder e, examined, as the new deepest level.  The result of
// the visits it made.
static walk_next enter(walk_state &w, walk_entry &e)
{
    int follow = e.via_link ? 0 : O_NOFOLLOW;
    int fd = openat(e.at, e.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
    if (fd < 0) {
        // Made a link or a file since it was examined: not the folder it was.
        if (errno == ELOOP || errno == ENOTDIR)
            return visit(w, e, walk_kind::lost, errno);
        return visit(w, e, walk_kind::unreadable, errno);
    }
    if (!is_folder(fd, *e.st)) {
        close_input(fd);
        return visit(w, e, walk_kind::lost, ESTALE);
    }
    // A followed link or a bind mount leading back up: entering it would never end.
    for (size_t i = 0; i < w.depth; ++i) {
        if (same_node(w.at[i].st, *e.st)) {
            close_input(fd);
            return visit(w, e, walk_kind::cycle);
        }
    }
    e.fd = fd;
    e.data = nullptr;
    walk_next r = visit(w, e, walk_kind::dir);
    if (r != walk_next::go_on) {
        close_input(fd);
        return r == walk_next::skip ? walk_next::go_on : r;
    }
    if (w.depth == w.room) {
        size_t room = w.room ? w.room * 2 : 32;
        auto *grown = static_cast<walk_level *>(realloc(w.at, room * sizeof(walk_level)));
        if (!grown) {
            r = visit(w, e, walk_kind::dir_done, ENOMEM);
            close_input(fd);
            return r;
        }
        w.at = grown;
        w.room = room;
    }
    walk_level &l = w.at[w.depth];
    l = {fd, *e.st, e.name, {}, 0, w.path.used, 0, e.data, e.type, e.via_link, false};
    if (!read_names(fd, l.names))
        l.error = errno; // the names read until then are walked
    if (w.depth >= w.open_levels) {
        close_input(w.at[w.depth - 1].fd);
        w.at[w.depth - 1].fd = -1;
        l.released = true;
    }
    ++w.depth;
    return walk_next::go_on;
}

// The entry name (of the listing's type) in the folder open on at.
static walk_next walk_one(walk_state &w, int at, const char *name, unsigned char type)
{
    walk_entry e = {};
    e.at = at;
    e.name = name;
    e.depth = w.depth;
    e.fd = -1;
    e.type = type;
    e.up = data_above(w, w.depth);
    const walk_options &o = *w.options;
    e.follow = e.depth == 0 ? o.follow_top : o.follow_all;
    bool look = e.depth == 0 || o.stat_all || type == DT_DIR || type == DT_UNKNOWN ||
                (type == DT_LNK && o.follow_all);
    for (;;) {
        e.error = 0;
        if (look && !examine(e))
            return visit(w, e, walk_kind::no_stat, errno);
        walk_next r = e.st && S_ISDIR(e.st->st_mode) ? enter(w, e) : visit(w, e, walk_kind::file, e.error);
        if (r != walk_next::again || e.again)
            return r == walk_next::again ? walk_next::go_on : r;
        e.again = true;
        e.st = nullptr;
        look = true;
    }
}

static bool at_its_name(const walk_level &l, int at)
{
    struct stat now;
    return fstatat(at, l.name, &now, l.via_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && same_node(now, l.st);
}

// The deepest level has no more entries: its parent is found again when
// it was released, and the tool is told the folder is done, or lost.
static walk_next leave(walk_state &w)
{
    size_t depth = w.depth - 1;
    walk_level &l = w.at[depth];
    bool above_lost = false;
    if (l.released) {
        walk_level &up = w.at[depth - 1];
        up.fd = l.fd >= 0 ? open_parent(l.fd, up.st) : -1;
        if (up.fd < 0)
            up.fd = find_again(w, depth - 1);
        if (up.fd < 0) {
            up.error = errno;
            above_lost = true;
        }
    }
    int at = depth == 0 ? AT_FDCWD : w.at[depth - 1].fd;
    walk_kind kind = walk_kind::dir_done;
    int error = l.error;
    if (l.fd < 0) {
        kind = walk_kind::lost;
        error = l.error ? l.error : ESTALE;
    } else if (above_lost) {
        kind = walk_kind::lost;
        error = 0; // said with the folder above
    } else if (w.options->still_there && !at_its_name(l, at)) {
        kind = walk_kind::lost;
        error = ESTALE;
    }
    walk_entry e = {};
    e.at = kind == walk_kind::lost ? -1 : at;
    e.name = l.name;
    e.depth = depth;
    e.fd = l.fd;
    e.type = l.type;
    e.via_link = l.via_link;
    e.data = l.data;
    e.up = data_above(w, depth);
    set_stat(e, l.st);
    walk_next r = visit(w, e, kind, error);
    if (l.fd >= 0)
        close_input(l.fd);
    free(l.names.bytes);
    --w.depth;
    if (depth > 0)
        path_cut(w.path, w.at[depth - 1].path_len);
    return r;
}

bool walk_tree(const char *operand, const walk_options &options, walk_fn fn)
{
    walk_state w = {nullptr, 0, 0, walk_open_levels(options), {}, &options, fn};
    char *top = strndup(operand, options.bare_top ? without_trailing_slashes(operand) : strlen(operand));
    if (!top || !path_push(w.path, "", operand)) {
        free(top);
        free(w.path.bytes);
        walk_entry e = {};
        e.at = AT_FDCWD;
        e.name = operand;
        e.path = operand;
        e.fd = -1;
        e.kind = walk_kind::no_stat;
        e.error = ENOMEM;
        return fn(e) != walk_next::stop;
    }
    walk_next r = walk_one(w, AT_FDCWD, top, DT_UNKNOWN);
    while (w.depth > 0 && r != walk_next::stop) {
        walk_level &l = w.at[w.depth - 1];
        if (l.fd < 0 || l.next >= l.names.used) {
            r = leave(w);
            continue;
        }
        unsigned char type;
        const char *name = take_name(l.names, l.next, &type);
        size_t was = w.path.used;
        const char *sep = options.plain_join || w.path.bytes[was - 1] != '/' ? "/" : "";
        if (!path_push(w.path, sep, name)) {
            l.error = ENOMEM;
            l.next = l.names.used;
            continue;
        }
        size_t depth = w.depth;
        r = walk_one(w, l.fd, name, type);
        if (w.depth == depth)
            path_cut(w.path, was);
    }
    // Stopped: what is still open is let go without more visits.
    while (w.depth > 0) {
        walk_level &l = w.at[--w.depth];
        if (l.fd >= 0)
            close_input(l.fd);
        free(l.names.bytes);
    }
    free(w.at);
    free(w.path.bytes);
    free(top);
    return r != walk_next::stop;
}

int walk_open(const walk_entry &e, int flags)
{
    int follow = e.via_link ? 0 : O_NOFOLLOW;
    int fd = openat(e.at, e.name, flags | O_CLOEXEC | follow);
    if (fd < 0) {
        if (errno == ELOOP && !e.via_link && e.st && !S_ISLNK(e.st->st_mode))
            errno = ESTALE; // made a link since it was examined
        return -1;
    }
    struct stat now;
    if (e.st && (fstat(fd, &now) != 0 || !same_node(now, *e.st))) {
        close_input(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}
