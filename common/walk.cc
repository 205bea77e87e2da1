// The walk of a tree (see walk.h).
#include "common/walk.h"
#include "common/dir_names.h"
#include "common/fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// A folder on the current path, from the operand down.
struct walk_level {
    int fd;            // -1 while released (see below), or once lost
    struct stat st;    // as examined; what the folder must be when opened again
    const char *name;  // in the parent's names, or the operand
    grow_buf names;    // read whole on entering
    size_t next;       // where the next name starts in names
    size_t path_len;   // of the path, naming this folder
    int error;         // why its contents are not all walked, 0 while they are
    unsigned char type;
    bool via_link;
    bool released;     // the parent's descriptor is closed while this one is walked
};

struct walk_state {
    walk_level *at;
    size_t depth;
    size_t room;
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

int open_parent(int fd, const struct stat &above)
{
    int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up >= 0 && !is_folder(up, above)) {
        close_input(up);
        return -1;
    }
    return up;
}

// The folder at depth i again, released while the one below it was walked:
// through ".." of that one when it is still open, else by its names from
// the nearest level above that still is, each step checked.  -1 when it
// is no longer where it was.
static int find_again(const walk_state &w, size_t i, int child)
{
    if (child >= 0) {
        int up = open_parent(child, w.at[i].st);
        if (up >= 0)
            return up;
    }
    size_t k = i;
    while (k > 0 && w.at[k - 1].fd < 0)
        --k;
    if (k == 0)
        return -1; // the operand is never released; lost with it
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
            return -1;
        }
    }
    return fd;
}

static int parent_fd(const walk_state &w, size_t depth)
{
    return depth == 0 ? AT_FDCWD : w.at[depth - 1].fd;
}

static walk_next visit(walk_state &w, walk_entry &e, walk_kind kind, int error = 0)
{
    e.kind = kind;
    e.error = error;
    e.path = w.path.bytes;
    return w.fn(e);
}

// Examines e as the walk finds it: its own status below the top, a link's
// target's where links are followed.  false with errno when it can't.
static bool examine(const walk_state &w, walk_entry &e)
{
    bool follow = e.depth == 0 ? w.options->follow_top : w.options->follow_all;
    e.via_link = false;
    if (fstatat(e.at, e.name, &e.st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    e.has_stat = true;
    if (follow && S_ISLNK(e.st.st_mode)) {
        struct stat target;
        if (fstatat(e.at, e.name, &target, 0) == 0) {
            e.st = target;
            e.via_link = true;
        }
        // A link that leads nowhere is given as the link.
    }
    return true;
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
            return visit(w, e, walk_kind::changed, errno);
        return visit(w, e, walk_kind::unreadable, errno);
    }
    if (!is_folder(fd, e.st)) {
        close_input(fd);
        return visit(w, e, walk_kind::changed, ESTALE);
    }
    // A followed link or a bind mount leading back up: entering it would never end.
    for (size_t i = 0; i < w.depth; ++i) {
        if (same_node(w.at[i].st, e.st)) {
            close_input(fd);
            return visit(w, e, walk_kind::cycle);
        }
    }
    e.fd = fd;
    walk_next r = visit(w, e, walk_kind::dir);
    if (r != walk_next::go_on) {
        close_input(fd);
        return r == walk_next::skip ? walk_next::go_on : r;
    }
    if (w.depth == w.room) {
        size_t room = w.room ? w.room * 2 : 32;
        auto *grown = static_cast<walk_level *>(realloc(w.at, room * sizeof(walk_level)));
        if (!grown) {
            walk_entry done = e;
            r = visit(w, done, walk_kind::dir_done, ENOMEM);
            close_input(fd);
            return r;
        }
        w.at = grown;
        w.room = room;
    }
    walk_level &l = w.at[w.depth];
    l = {fd, e.st, e.name, {}, 0, w.path.used, 0, e.type, e.via_link, false};
    if (!read_names(fd, l.names))
        l.error = errno; // the names read until then are walked
    if (w.depth >= walk_open_levels) {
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
    const walk_options &o = *w.options;
    bool look = e.depth == 0 || o.stat_all || type == DT_DIR || type == DT_UNKNOWN ||
                (type == DT_LNK && o.follow_all);
    for (int round = 0;; ++round) {
        if (look && !examine(w, e))
            return visit(w, e, walk_kind::no_stat, errno);
        walk_next r = e.has_stat && S_ISDIR(e.st.st_mode) ? enter(w, e) : visit(w, e, walk_kind::file);
        if (r != walk_next::again || round > 0)
            return r == walk_next::again ? walk_next::go_on : r;
        look = true;
        e.has_stat = false;
    }
}

// The deepest level has no more entries: its parent is found again when
// it was released, and the tool is told the folder is done.
static walk_next leave(walk_state &w)
{
    size_t depth = w.depth - 1;
    walk_level &l = w.at[depth];
    walk_next r = walk_next::go_on;
    bool parent_lost = false;
    if (l.released) {
        w.at[depth - 1].fd = find_again(w, depth - 1, l.fd);
        parent_lost = w.at[depth - 1].fd < 0;
    }
    walk_entry e = {};
    e.at = parent_fd(w, depth);
    e.name = l.name;
    e.depth = depth;
    e.fd = l.fd;
    e.type = l.type;
    e.via_link = l.via_link;
    e.has_stat = true;
    e.st = l.st;
    if (l.fd < 0 && l.error == 0)
        l.error = ESTALE;
    r = visit(w, e, walk_kind::dir_done, l.error);
    if (l.fd >= 0)
        close_input(l.fd);
    free(l.names.bytes);
    --w.depth;
    if (depth > 0) {
        path_cut(w.path, w.at[depth - 1].path_len);
        if (parent_lost && r != walk_next::stop) {
            walk_level &up = w.at[depth - 1];
            walk_entry u = {};
            u.at = -1;
            u.name = up.name;
            u.depth = depth - 1;
            u.fd = -1;
            u.type = up.type;
            u.has_stat = true;
            u.st = up.st;
            r = visit(w, u, walk_kind::changed, ESTALE);
        }
    }
    return r;
}

bool walk_tree(const char *operand, const walk_options &options, walk_fn fn)
{
    walk_state w = {nullptr, 0, 0, {}, &options, fn};
    // The operand's own name: trailing slashes would follow a link.
    size_t len = strlen(operand);
    while (len > 1 && operand[len - 1] == '/')
        --len;
    char *bare = strndup(operand, len);
    if (!bare || !path_push(w.path, "", operand)) {
        free(bare);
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
    walk_next r = walk_one(w, AT_FDCWD, bare, DT_UNKNOWN);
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
    free(bare);
    return r != walk_next::stop;
}

bool walk_still_there(const walk_entry &e)
{
    struct stat now;
    return e.at != -1 && fstatat(e.at, e.name, &now, e.via_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           same_node(now, e.st);
}

int walk_open(const walk_entry &e, int flags)
{
    int follow = e.via_link ? 0 : O_NOFOLLOW;
    int fd = openat(e.at, e.name, flags | O_CLOEXEC | follow);
    if (fd < 0) {
        if (errno == ELOOP && !e.via_link && e.has_stat && !S_ISLNK(e.st.st_mode))
            errno = ESTALE; // made a link since it was examined
        return -1;
    }
    struct stat now;
    if (e.has_stat && (fstat(fd, &now) != 0 || !same_node(now, e.st))) {
        close_input(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}
