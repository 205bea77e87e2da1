// cp: copies files and directory trees; as mv, renames them, copying and removing across file systems.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/replace.h"
#include "common/strings.h"
#include "tools/files/shared/copy_data.h"
#include "common/dir_names.h"
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/joined.h"
#include "tools/files/shared/same_file.h"
#include "tools/files/shared/settle.h"
#include "tools/files/shared/target_marker.h"

#include <cerrno>
#include <cstdio> // rename
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool move_mode;
static bool force;
static bool interactive;
static bool preserve;
static bool recursive;
static bool verbose;
static uid_t effective_uid;
static mode_t mode_mask;

// First guess for a link text; a longer one is read again into more room.
constexpr size_t link_text_guess = 1024;

constexpr errno_text cp_errno_table[] = {
    err_eperm,  err_enoent,       err_eio,
    err_enxio,  err_enomem,       err_eacces_plain,
    err_efault, err_ebusy,        err_eexist,
    {EINVAL, "can't make directory a subdirectory of itself"},
    err_enospc, err_erofs,        err_enametoolong,
    err_eloop,
};

static void report_errno(const char *name)
{
    report_errno_parts(msg_prefix, {name}, cp_errno_table);
}

// "op 'path': text"; the error number of the failed step is kept.
static void report_op_errno(const char *op, const char *path)
{
    report_errno_parts(msg_prefix, {op, " '", path, "'"}, cp_errno_table);
}

[[noreturn]] static void usage()
{
    (void)eputs(move_mode ? "usage: mv [-fvi] source... destination"
                          : "usage: cp [-prfvi] source... destination");
    (void)eputs("\n");
    exit(0);
}

static void show_transfer(const char *source, const char *target)
{
    if (verbose)
        write_joined(2, {"\"", source, move_mode ? "\" -> \"" : "\" => \"", target, "\"\n"});
}

// Reads the whole text of a link, however long it is.
static char *read_link_text(const char *path)
{
    for (size_t room = link_text_guess;; room *= 2) {
        char *text = static_cast<char *>(malloc(room + 1));
        if (!text)
            return nullptr;
        ssize_t n = readlink(path, text, room + 1);
        if (n >= 0 && static_cast<size_t>(n) <= room) {
            text[n] = '\0';
            return text;
        }
        int number = errno;
        free(text);
        if (n < 0) {
            errno = number;
            return nullptr;
        }
    }
}

// Climbs from the directory open as fd (which it closes) through ".." to
// the root; true when one of the directories on the way is dir.
static bool climbs_to(int fd, const struct stat &dir)
{
    while (fd >= 0) {
        struct stat here;
        if (fstat(fd, &here) != 0)
            break;
        if (here.st_dev == dir.st_dev && here.st_ino == dir.st_ino) {
            close_input(fd);
            return true;
        }
        int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close_input(fd);
        fd = up;
        struct stat above;
        if (fd < 0 || fstat(fd, &above) != 0)
            break;
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino)
            break;
    }
    if (fd >= 0)
        close_input(fd);
    return false;
}

// True when the directory that will hold target is dir itself or lies
// below it: copying dir there would copy the copy again without end.
static bool target_inside(const struct stat &dir, const char *target)
{
    int32_t slash = last_index_of(target, '/');
    int fd;
    if (target[slash] != '/') {
        fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (slash == 0) {
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        char *parent = strndup(target, static_cast<size_t>(slash));
        if (!parent)
            return false;
        fd = open(parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
        free(parent);
    }
    return climbs_to(fd, dir);
}

// The data of source (already open as in) into out, to its very end.
static bool transfer(int in, int out, const struct stat &st, const char *source)
{
    switch (copy_data(in, out, &st)) {
    case copy_result::done:
        return true;
    case copy_result::read_failed:
        report_op_errno("read", source);
        return false;
    case copy_result::write_failed:
        report_errno("short write");
        return false;
    }
    return false;
}

// Gives the new copy (open as fd, or else at path; named shown in
// messages) its source's attributes: the owner first (changing the owner
// clears set-id bits), then the mode, then the times.  Through the
// descriptor they reach the file that was made, whatever someone who may
// write its directory puts at its name meanwhile.  Returns 1 when
// preserve is set and a reported step failed.
static int apply_attrs(int fd, const char *path, const char *shown, const struct stat &st)
{
    int failed = 0;
    if (preserve &&
        (fd >= 0 ? fchown(fd, st.st_uid, st.st_gid) : chown(path, st.st_uid, st.st_gid)) != 0 &&
        effective_uid == 0) {
        report_op_errno("chown", shown);
        failed = 1;
    }
    mode_t mode = st.st_mode & ((move_mode || preserve) ? 07777 : mode_mask);
    if ((fd >= 0 ? fchmod(fd, mode) : chmod(path, mode)) != 0) {
        report_op_errno("chmod", shown);
        failed = 1;
    }
    if (!preserve)
        return 0;
    const struct timespec times[2] = {{st.st_atime, 0}, {st.st_mtime, 0}};
    if ((fd >= 0 ? futimens(fd, times) : utimensat(AT_FDCWD, path, times, 0)) != 0) {
        report_op_errno("utime", shown);
        failed = 1;
    }
    return failed;
}

// The same for a directory or node, which is not held open.
static int copy_attrs(const char *path, const char *shown, const struct stat &st)
{
    return apply_attrs(-1, path, shown, st);
}

static void remove_moved(const char *source)
{
    if (move_mode && unlink(source) != 0)
        report_op_errno("unlink", source);
}

// A node just made at path gets its attributes through a descriptor that
// only names it (opening a FIFO would wait, opening a device may act),
// checked to be that node and reached again through its /proc link, so
// that nothing put at the name meanwhile gets them.
static int node_attrs(const char *path, const char *shown, const struct stat &st)
{
    int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    if (fd >= 0 && (fstat(fd, &now) != 0 || (now.st_mode & S_IFMT) != (st.st_mode & S_IFMT) ||
                    now.st_rdev != st.st_rdev)) {
        close_input(fd);
        fd = -1;
        errno = ESTALE;
    }
    if (fd < 0) {
        report_op_errno("chmod", shown);
        return 1;
    }
    char own[32] = "/proc/self/fd/";
    own[14 + utoa_dec(own + 14, static_cast<uint64_t>(fd))] = '\0';
    int failed = copy_attrs(own, shown, st);
    close_input(fd);
    return failed;
}

// Makes entry at target: beside it and then over it when replace (the
// old target stays when that fails), else at target itself.  With st the
// source's attributes go to the new entry first.  -1 with errno.
static int make_entry(const char *target, const new_entry &entry, bool replace,
                      const struct stat *st, int &attrs_failed)
{
    replacement r;
    if (replace) {
        if (!make_beside(r, target, "cp", entry))
            return -1;
    } else {
        int rc = entry.kind == entry_kind::symlink ? symlink(entry.text, target)
                                                   : mknod(target, entry.mode, entry.device);
        if (rc != 0)
            return -1;
    }
    const char *path = replace ? r.path : target;
    attrs_failed = st ? node_attrs(path, target, *st) : 0;
    return !replace || commit_replacement(r) ? 0 : -1;
}

// A symbolic link becomes a link with the same text.
static int copy_link(const char *source, const char *target, bool replace)
{
    char *text = read_link_text(source);
    if (!text)
        return -1;
    int attrs_failed;
    int r = make_entry(target, {entry_kind::symlink, text, 0, 0}, replace, nullptr, attrs_failed);
    free(text);
    if (r != 0) {
        report_op_errno("symlink", target);
        return -1;
    }
    remove_moved(source);
    return 0;
}

// A FIFO or device node becomes a node of its kind; it is never read.
static int copy_node(const char *source, const char *target, const struct stat &st, bool replace)
{
    int attrs_failed;
    new_entry node{entry_kind::node, nullptr, (st.st_mode & S_IFMT) | 0600, st.st_rdev};
    if (make_entry(target, node, replace, &st, attrs_failed) != 0)
        return -1;
    if (attrs_failed == 0)
        remove_moved(source);
    return 0;
}

static int copy_tree(const char *source, const char *target, const struct stat *root, bool replace,
                     const struct stat *known = nullptr);

// A file of a directory being copied, reached by its name in the open
// source directory and made by that name in the new one (-1: by the
// target's path), not through the whole paths again.
struct dir_place {
    int source_dir;
    int target_dir;
    const char *name;
};
static int copy_file(const char *source, const char *target, const struct stat &st, bool fresh,
                     const dir_place *at = nullptr);

// The source and the copy of a directory, the two sides of each level of
// a tree being copied.
enum walk_side { source_side = 0, target_side = 1 };

// One directory of a tree being copied, from the operand down to the one
// whose entries are at hand.  The levels live on the heap, so the depth of
// a tree costs no stack; the names of each directory are read whole before
// its entries are copied, so that its descriptors may be closed while the
// levels below it are copied.
struct copy_level {
    int fd[2];          // each side, or -1 while closed or once it can't be found again
    dev_t dev[2];
    ino_t ino[2];
    struct stat st;     // the source's, for the copy's attributes
    const char *name;   // in the parent's names (null for the operand)
    bool via_link;      // the source was reached through a symbolic link
    bool released;      // the parent's descriptors are closed while this level is copied
    grow_buf names;
    size_t next;        // where the next name starts in names
    size_t len[2];      // of the two paths, naming this level
};

struct copy_walk {
    copy_level *at;
    size_t depth; // levels in use
    size_t room;
    grow_buf path[2];        // the entry at hand, as source and as target
    const struct stat *root; // the directory the tree's copy goes into
};

// The descriptors of this many levels stay open during a walk; below them a
// level closes its parent's while its own entries are copied and opens
// them again afterwards, so that a tree of any depth needs only a few.
constexpr size_t open_levels = 16;

static bool is_dir_of(int fd, dev_t dev, ino_t ino)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

static void say_changed(const char *path)
{
    (void)report(msg_prefix, path, "changed while being copied");
    exit_status = 1;
}

// True when the entry (of the directory at the top of the walk, named
// name, found there as a directory of status st) must not be entered: it
// is the copy's own target (root), or it is met through a link and leads
// to a directory whose copy is under way (the chain of levels above it, as
// reached), to one that holds the directory being read (a link to ".",
// "..", "/") or into the copy.
static bool leads_back(const copy_walk &w, const char *name, const struct stat &st, bool via_link)
{
    const struct stat &root = *w.root;
    if (st.st_dev == root.st_dev && st.st_ino == root.st_ino)
        return true;
    if (!via_link)
        return false;
    for (size_t i = 0; i < w.depth; ++i)
        if (w.at[i].dev[source_side] == st.st_dev && w.at[i].ino[source_side] == st.st_ino)
            return true;
    int dir = w.at[w.depth - 1].fd[source_side];
    return climbs_to(openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC), st) ||
           climbs_to(openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC), root);
}

// Opens one side of level i again once the level below it is done, when
// it is still the directory that was left: through ".." of the level just
// left where that is its parent on disk, else by name from the nearest
// level still open, each step without following a link that was not
// followed on the way down.  -1 when it can't be found as it was.
static int reopen_level(const copy_walk &w, size_t i, walk_side s)
{
    const copy_level &l = w.at[i];
    const copy_level &below = w.at[i + 1];
    if (below.fd[s] >= 0 && !(s == source_side && below.via_link)) {
        int up = openat(below.fd[s], "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up >= 0 && is_dir_of(up, l.dev[s], l.ino[s]))
            return up;
        if (up >= 0)
            close_input(up);
    }
    size_t k = i;
    while (k > 0 && w.at[k - 1].fd[s] < 0)
        --k;
    if (k == 0)
        return -1;
    int fd = w.at[k - 1].fd[s];
    for (; k <= i; ++k) {
        const copy_level &step = w.at[k];
        int follow = s == source_side && step.via_link ? 0 : O_NOFOLLOW;
        int next = openat(fd, step.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
        if (fd != w.at[k - 1].fd[s])
            close_input(fd);
        fd = next;
        if (fd < 0)
            return -1;
        if (!is_dir_of(fd, step.dev[s], step.ino[s])) {
            close_input(fd);
            return -1;
        }
    }
    return fd;
}

// Adds a level to the walk, with its names read; false (errno ENOMEM) when
// there is no room for it.
static bool push_level(copy_walk &w, copy_level &l)
{
    if (w.depth == w.room) {
        size_t room = w.room ? w.room * 2 : 16;
        auto *grown = static_cast<copy_level *>(realloc(w.at, room * sizeof(copy_level)));
        if (!grown) {
            errno = ENOMEM;
            return false;
        }
        w.at = grown;
        w.room = room;
    }
    if (!read_names(l.fd[source_side], l.names))
        report_op_errno("readdir", w.path[source_side].bytes);
    w.at[w.depth++] = l;
    return true;
}

// Starts the copy of a directory found as st, named name in the directory
// at the top of the walk: its new directory is made there and both become
// the top.  Opened without following a link unless one was met, and only
// when it is still the directory examined.  0 or -1 as copy_tree.
static int enter_level(copy_walk &w, const char *name, const struct stat &st, bool via_link)
{
    copy_level &parent = w.at[w.depth - 1];
    int follow = via_link ? 0 : O_NOFOLLOW;
    int source = openat(parent.fd[source_side], name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
    if (source < 0)
        return -1;
    if (!is_dir_of(source, st.st_dev, st.st_ino)) {
        close_input(source);
        say_changed(w.path[source_side].bytes);
        return 0;
    }
    struct stat made;
    int target = -1;
    if (mkdirat(parent.fd[target_side], name, 0700) != 0 ||
        (target = openat(parent.fd[target_side], name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0 ||
        fstat(target, &made) != 0) {
        close_keeping_errno(source);
        if (target >= 0)
            close_keeping_errno(target);
        return -1;
    }
    copy_level l = {{source, target}, {st.st_dev, made.st_dev}, {st.st_ino, made.st_ino}, st, name,
                    via_link, false, {}, 0, {w.path[source_side].used, w.path[target_side].used}};
    if (!push_level(w, l)) {
        free(l.names.bytes);
        close_input(source);
        close_input(target);
        errno = ENOMEM;
        return -1;
    }
    size_t depth = w.depth - 1;
    if (depth >= open_levels) {
        copy_level &up = w.at[depth - 1];
        for (int &fd : up.fd) {
            close_input(fd); // opened for reading, and for making entries in
            fd = -1;
        }
        w.at[depth].released = true;
    }
    return 0;
}

// The level at the top of the walk has no more entries: the copy gets its
// source's attributes, its parent is opened again when it was closed
// meanwhile, and a moved source goes.
static void leave_level(copy_walk &w)
{
    size_t depth = --w.depth;
    copy_level &l = w.at[depth];
    free(l.names.bytes);
    path_cut(w.path[source_side], l.len[source_side]);
    path_cut(w.path[target_side], l.len[target_side]);
    if (l.fd[target_side] >= 0)
        (void)apply_attrs(l.fd[target_side], nullptr, w.path[target_side].bytes, l.st);
    bool lost = false;
    if (l.released) {
        for (walk_side s : {source_side, target_side}) {
            w.at[depth - 1].fd[s] = reopen_level(w, depth - 1, s);
            lost = lost || w.at[depth - 1].fd[s] < 0;
        }
    }
    for (int fd : l.fd)
        if (fd >= 0)
            close_input(fd); // read, and the entries made in it are closed
    if (move_mode) {
        int at = depth == 0 ? AT_FDCWD : w.at[depth - 1].fd[source_side];
        const char *name = depth == 0 ? w.path[source_side].bytes : l.name;
        if (at != -1 && unlinkat(at, name, AT_REMOVEDIR) != 0)
            report_op_errno("rmdir", w.path[source_side].bytes);
    }
    if (depth == 0)
        return;
    path_cut(w.path[source_side], w.at[depth - 1].len[source_side]);
    path_cut(w.path[target_side], w.at[depth - 1].len[target_side]);
    if (lost)
        say_changed(w.path[source_side].bytes);
}

// One entry of the directory at the top of the walk: a file is copied by
// its name in the source and the new directory, a directory becomes the
// new top, anything else goes the long way, by its paths.
static void copy_entry(copy_walk &w, const char *name)
{
    size_t depth = w.depth;
    const copy_level &l = w.at[depth - 1];
    if (!path_push(w.path[source_side], "/", name) || !path_push(w.path[target_side], "/", name)) {
        report_errno(w.path[source_side].bytes);
        path_cut(w.path[source_side], l.len[source_side]);
        return;
    }
    const char *entry_source = w.path[source_side].bytes;
    const char *entry_target = w.path[target_side].bytes;
    show_transfer(entry_source, entry_target);
    struct stat est;
    bool examined = fstatat(l.fd[source_side], name, &est, move_mode ? AT_SYMLINK_NOFOLLOW : 0) == 0;
    int rc = 0;
    if (examined && !move_mode && S_ISREG(est.st_mode)) {
        dir_place at = {l.fd[source_side], l.fd[target_side], name};
        rc = copy_file(entry_source, entry_target, est, true, &at);
    } else if (examined && S_ISDIR(est.st_mode)) {
        struct stat lst;
        bool via_link = !move_mode && fstatat(l.fd[source_side], name, &lst, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(lst.st_mode);
        if (leads_back(w, name, est, via_link)) {
            (void)report(msg_prefix, entry_source, "link leads back into the copy, not followed");
            exit_status = 1;
        } else {
            rc = enter_level(w, name, est, via_link);
        }
    } else {
        // mv looks at what it moves again, as at the top.
        rc = copy_tree(entry_source, entry_target, w.root, false, examined && !move_mode ? &est : nullptr);
    }
    if (rc != 0)
        report_errno(errno == EEXIST ? entry_target : entry_source);
    if (w.depth == depth) {
        const copy_level &top = w.at[depth - 1];
        path_cut(w.path[source_side], top.len[source_side]);
        path_cut(w.path[target_side], top.len[target_side]);
    }
}

// The top of a tree's copy, source (status st) to target; root: the
// directory the copy goes into when this is a tree met inside another.
static int copy_dir(const char *source, const char *target, const struct stat &st,
                    const struct stat *root)
{
    if (!recursive) {
        write_joined(2, {msg_prefix, source, " is a directory.\n"});
        return 0;
    }
    if (!root && target_inside(st, target)) {
        errno = EINVAL;
        return -1;
    }
    int in = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (in < 0)
        return -1;
    if (!is_dir_of(in, st.st_dev, st.st_ino)) {
        close_input(in);
        say_changed(source);
        return 0;
    }
    struct stat made;
    int out = -1;
    if (mkdir(target, 0700) != 0 ||
        (out = open(target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0 ||
        fstat(out, &made) != 0) {
        close_keeping_errno(in); // the mkdir failure is the one to report
        if (out >= 0)
            close_keeping_errno(out);
        return -1;
    }
    copy_walk w = {nullptr, 0, 0, {{}, {}}, root ? root : &made};
    copy_level top = {{in, out}, {st.st_dev, made.st_dev}, {st.st_ino, made.st_ino}, st, nullptr,
                      false, false, {}, 0, {strlen(source), strlen(target)}};
    if (!path_push(w.path[source_side], "", source) || !path_push(w.path[target_side], "", target) ||
        !push_level(w, top)) {
        int number = errno;
        free(w.path[source_side].bytes);
        free(w.path[target_side].bytes);
        free(top.names.bytes);
        close_input(in);
        close_input(out);
        errno = number;
        return -1;
    }
    while (w.depth > 0) {
        copy_level &l = w.at[w.depth - 1];
        if (l.fd[source_side] < 0 || l.fd[target_side] < 0 || l.next >= l.names.used) {
            leave_level(w);
            continue;
        }
        copy_entry(w, take_name(l.names, l.next));
    }
    free(w.at);
    free(w.path[source_side].bytes);
    free(w.path[target_side].bytes);
    return 0;
}

// Makes target as a new file when nothing is there, for the copy to go
// into: with the mode it ends with when that needs no owner change first,
// and else closed to all but the owner until the attributes are given.
// *mode_set tells which.  false with errno EEXIST when something is there
// already.
static bool create_new(replacement &r, const char *target, const struct stat &st,
                       const dir_place *at, bool *mode_set)
{
    bool final_mode = !move_mode && !preserve;
    mode_t mode = final_mode ? st.st_mode & mode_mask : 0600;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = at && at->target_dir >= 0 ? openat(at->target_dir, at->name, flags, mode)
                                       : open(target, flags, mode);
    if (fd < 0)
        return false;
    r = made_in_place(fd, target);
    *mode_set = final_mode;
    return true;
}

// An existing regular target is replaced only once the whole copy stands
// beside it; a device, FIFO or link to one is written into in place.
// fresh: nothing was found at target.
static int copy_file(const char *source, const char *target, const struct stat &st, bool fresh,
                     const dir_place *at)
{
    int in = at ? openat(at->source_dir, at->name, O_RDONLY | O_CLOEXEC)
                : open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    replacement r;
    bool mode_set = false;
    // Something found at a target thought fresh is replaced like any other.
    bool made = fresh && create_new(r, target, st, at, &mode_set);
    if (!made && ((fresh && errno != EEXIST) ||
                  !open_replacement(r, target, "cp", O_TRUNC, 0600,
                                    replace_or_truncate | replace_dangling_links))) {
        close_keeping_errno(in); // the open failure is the one to report
        return -1;
    }
    bool done = transfer(in, r.fd, st, source);
    close_input(in);
    if (!done && r.temp) {
        drop_replacement(r);
        return 0;
    }
    int attrs_failed = r.keep_attributes || mode_set ? 0 : apply_attrs(r.fd, r.path, target, st);
    if (settle_replacement(r, target, true, report_op_errno, nullptr) == settled::placed &&
        attrs_failed == 0 && done)
        remove_moved(source);
    return 0;
}

// Copies source to target (and, for mv, removes what it copied).  replace:
// target is an existing non-directory that the copy takes the place of.
// root: the directory a tree's copy goes into, null at the top.  known:
// the source's status, when it has been looked at already as this would.
static int copy_tree(const char *source, const char *target, const struct stat *root, bool replace,
                     const struct stat *known)
{
    struct stat st;
    if (known) {
        st = *known;
    } else if ((move_mode ? lstat(source, &st) : stat(source, &st)) != 0 || S_ISLNK(st.st_mode)) {
        // mv moves links as links; cp copies what they point to.
        return copy_link(source, target, replace);
    }
    if (S_ISDIR(st.st_mode))
        return copy_dir(source, target, st, root);
    if (recursive && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return copy_node(source, target, st, replace);
    return copy_file(source, target, st, !replace);
}

// -i: asks on standard output; true for an answer that begins with y or Y.
static bool confirm_overwrite(const char *target)
{
    (void)write(1, target, strlen(target)); // the answer counts, not the prompt
    (void)write(1, " exists.  Overwrite? ", 21);
    char answer[9];
    ssize_t n = read(0, answer, sizeof answer);
    return n >= 1 && (answer[0] | 0x20) == 'y';
}

// Refusals that keep an existing non-directory target (status tst) whole,
// reported with status 1: a directory to take its place (cp -r; mv with
// -f or -i, where it would be removed first), and, for a plain mv, a link
// to it (the rename would leave a link to itself where the data was).
static bool refused_onto(const char *source, const char *target, const struct stat &tst)
{
    struct stat sst;
    if ((move_mode ? lstat(source, &sst) : stat(source, &sst)) != 0)
        return false;
    if (S_ISDIR(sst.st_mode) && (move_mode ? interactive || force : recursive)) {
        write_joined(2, {msg_prefix, "cannot overwrite non-directory '", target, "' with directory '",
                         source, "'!\n"});
        exit_status = 1;
        return true;
    }
    if (move_mode && !interactive && !force && S_ISLNK(sst.st_mode) && stat(source, &sst) == 0 &&
        same_file(sst, tst)) {
        say_same_file(msg_prefix, source, target);
        exit_status = 1;
        return true;
    }
    return false;
}

static int copy_or_move(char *source, const char *target, target_marker marker)
{
    size_t len = strlen(source);
    if (len > 1 && source[len - 1] == '/')
        source[len - 1] = '\0';
    const char *name = last_name(source);

    bool replace = false;
    struct stat tst;
    if (stat_target(target, tst) != 0) {
        if (marker == target_marker::several) {
            (void)eputs(msg_prefix);
            die("when moving several files, last argument must be a directory");
        }
        // Following it would make a file wherever the link's owner chose.
        if (!move_mode && errno == ENOENT && lstat(target, &tst) == 0 && S_ISLNK(tst.st_mode)) {
            write_joined(2, {msg_prefix, "cannot write through dangling link '", target, "'!\n"});
            exit_status = 1;
            return 0;
        }
    } else if (S_ISDIR(tst.st_mode)) {
        if (marker == target_marker::inside_directory) {
            write_joined(2, {msg_prefix, "cannot overwrite directory '", target, "'!\n"});
            return 0;
        }
        char *inside = join_strings({target, "/", name});
        if (!inside) {
            errno = ENOMEM;
            return -1;
        }
        int r = copy_or_move(source, inside, target_marker::inside_directory);
        int number = errno;
        free(inside);
        errno = number;
        return r;
    } else {
        if (refused_onto(source, target, tst))
            return 0;
        if (interactive && !force && !confirm_overwrite(target))
            return 0;
        if (interactive || force || !move_mode) {
            struct stat sst;
            if (stat(source, &sst) == 0) {
                if (same_file(sst, tst)) {
                    say_same_file(msg_prefix, source, target);
                    return 0;
                }
                replace = true;
            } else {
                // A source that can't be examined may still be a link
                // leading nowhere; the target goes only once it is read.
                replace = !move_mode;
            }
        }
    }
    show_transfer(source, target);
    if (move_mode) {
        if (rename(source, target) == 0)
            return 0;
        if (errno != EXDEV)
            return -1;
    }
    return copy_tree(source, target, nullptr, replace);
}

static void scan_letters(const char *word)
{
    for (const char *c = word + 1; *c; ++c) {
        switch (*c) {
        case 'f': force = true; break;
        case 'i': interactive = true; break;
        case 'p': preserve = true; break;
        case 'r': recursive = true; break;
        case 'v': verbose = true; break;
        default: break; // other letters are accepted and do nothing
        }
    }
}

int main(int argc, char **argv)
{
    const char *arg0 = argc > 0 ? argv[0] : "";
    const char *command = last_name(arg0);
    effective_uid = geteuid();
    mode_mask = 0777 & ~umask(0);
    if (strcmp(command, "mv") == 0) {
        move_mode = true;
        msg_prefix = "mv: ";
    } else if (strcmp(command, "cp") == 0) {
        msg_prefix = "cp: ";
    } else {
        die("argv[0] has to be cp or mv.");
    }
    if (argc < 2)
        usage();

    int count = 0;
    int first = 0;
    int last = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            scan_letters(argv[i]);
            continue;
        }
        if (count++ == 0)
            first = i;
        last = i;
    }
    if (count == 0)
        usage();
    if (move_mode)
        preserve = recursive = true;

    if (count == 1) {
        if (copy_or_move(argv[first], ".", target_marker::one_pair) != 0)
            report_errno(errno == EEXIST ? "." : argv[first]);
    } else if (count == 2) {
        if (copy_or_move(argv[first], argv[last], target_marker::one_pair) != 0)
            report_errno(errno == EEXIST ? argv[last] : argv[first]);
    } else {
        int done = 0;
        for (int i = first; i < argc && done < count - 1; ++i) {
            if (argv[i][0] == '-')
                continue;
            ++done;
            if (copy_or_move(argv[i], argv[last], target_marker::several) != 0)
                report_errno(errno == EEXIST ? argv[last] : argv[i]);
        }
    }
    return exit_status;
}
