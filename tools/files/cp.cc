// cp: copies files and directory trees; as mv, renames them, copying and removing across file systems.
#include "common/copy_data.h"
#include "common/dir_names.h"
#include "common/errout.h"
#include "common/fd.h"
#include "common/replace.h"
#include "common/strings.h"
#include "common/walk.h"
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/joined.h"
#include "tools/files/shared/same_file.h"
#include "tools/files/shared/settle.h"
#include "tools/files/shared/target_marker.h"

#include <cerrno>
#include <cstdio> // rename
#include <cstdlib>
#include <cstring>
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
    err_eloop,  err_enotempty,    err_eisdir,
    err_enotdir, err_emfile,
    // What was examined is not what is there now: a name swapped meanwhile.
    {ESTALE, "changed while being copied"},
};

static void report_errno(const char *name)
{
    report_errno_parts(msg_prefix, {name}, cp_errno_table);
}

static void report_number(const char *name, int number)
{
    errno = number;
    report_errno(name);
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

// Reads the whole text of a link, however long it is: name in the folder
// open on dir (AT_FDCWD: name is a path).
static char *read_link_text(int dir, const char *path)
{
    for (size_t room = link_text_guess;; room *= 2) {
        char *text = static_cast<char *>(malloc(room + 1));
        if (!text)
            return nullptr;
        ssize_t n = readlinkat(dir, path, text, room + 1);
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

// The entry of a tree being copied at hand, null for an operand: what is
// read and removed below an operand is reached by its one name in its
// folder, never by the whole path again.
static const walk_entry *walking;

static void remove_moved(const char *source)
{
    if (!move_mode)
        return;
    int rc = walking ? unlinkat(walking->at, walking->name, 0) : unlink(source);
    if (rc != 0)
        report_op_errno("unlink", source);
}

// A node just made at path gets its attributes through a descriptor that
// only names it (opening a FIFO would wait, opening a device may act),
// checked to be that node and reached again through its /proc link, so
// that nothing put at the name meanwhile gets them.
static int node_attrs(int dir, const char *path, const char *shown, const struct stat &st)
{
    int fd = openat(dir, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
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
    int failed = copy_attrs(link_of_fd(fd).path, shown, st);
    close_input(fd);
    return failed;
}

// Where a new entry of a tree's copy is made: its name in the new folder
// open on dir; or, for an operand, dir AT_FDCWD and the target's path.
struct made_place {
    int dir;
    const char *name;
};

// The tool's name, which begins the passing names it makes.
static const char *passing_tag()
{
    return move_mode ? "mv" : "cp";
}

// Makes entry at target: beside it and then over it when replace (the
// old target stays when that fails), else at its place.  With st the
// source's attributes go to the new entry first.  -1 with errno.
static int make_entry(const char *target, made_place at, const new_entry &entry, bool replace,
                      const struct stat *st, int &attrs_failed)
{
    replacement r;
    if (replace) {
        if (!make_beside(r, target, passing_tag(), entry))
            return -1;
        at = {AT_FDCWD, r.path};
    } else {
        int rc = entry.kind == entry_kind::symlink ? symlinkat(entry.text, at.dir, at.name)
                                                   : mknodat(at.dir, at.name, entry.mode, entry.device);
        if (rc != 0)
            return -1;
    }
    attrs_failed = st ? node_attrs(at.dir, at.name, target, *st) : 0;
    return !replace || commit_replacement(r) ? 0 : -1;
}

// The place of an operand's target.
static made_place by_path(const char *target)
{
    return {AT_FDCWD, target};
}

// A symbolic link becomes a link with the same text.
static int copy_link(const char *source, const char *target, made_place at, bool replace)
{
    char *text = walking ? read_link_text(walking->at, walking->name)
                         : read_link_text(AT_FDCWD, source);
    if (!text)
        return -1;
    int attrs_failed;
    int r = make_entry(target, at, {entry_kind::symlink, text, 0, 0}, replace, nullptr, attrs_failed);
    free(text);
    if (r != 0) {
        report_op_errno("symlink", target);
        return -1;
    }
    remove_moved(source);
    return 0;
}

// A FIFO or device node becomes a node of its kind; it is never read.
static int copy_node(const char *source, const char *target, made_place at, const struct stat &st,
                     bool replace)
{
    int attrs_failed;
    new_entry node{entry_kind::node, nullptr, (st.st_mode & S_IFMT) | 0600, st.st_rdev};
    if (make_entry(target, at, node, replace, &st, attrs_failed) != 0)
        return -1;
    if (attrs_failed == 0)
        remove_moved(source);
    return 0;
}

static int copy_file(const char *source, const char *target, const struct stat &st, bool fresh,
                     int target_dir = AT_FDCWD);

// A tree being copied: the walk goes through the source; the copy of each
// of its folders, made as the walk enters it, is held in the walk's slot
// for that folder.
struct made_level {
    int fd; // -1 once it can't be found again
    struct stat st;
};

static struct {
    size_t source_len; // of the operand, whose copy's path is target
    const char *target;
    size_t open_levels;     // copy's folders held open, as the walk holds the source's
    grow_buf path;          // the entry at hand's copy, for messages
    struct stat root;       // the copy's top folder
    struct stat examined;   // the operand, as examined before the walk
    int top_errno;          // why the top could not be copied, 0 when it was
} tree;

static void say_changed(const char *path)
{
    (void)report(msg_prefix, path, "changed while being copied");
    exit_status = 1;
}

static void say_leads_back(const char *path)
{
    (void)report(msg_prefix, path, "link leads back into the copy, not followed");
    exit_status = 1;
}

// True when the folder e (open, met through a link) must not be entered:
// it is the copy's own target, or it leads to a folder that holds the one
// being read (a link to ".", "..", "/") or into the copy.
static bool leads_back(const walk_entry &e)
{
    const struct stat &root = tree.root;
    if (e.st->st_dev == root.st_dev && e.st->st_ino == root.st_ino)
        return true;
    if (!e.via_link)
        return false;
    return climbs_to(openat(e.at, ".", O_PATH | O_DIRECTORY | O_CLOEXEC), *e.st) ||
           climbs_to(openat(e.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC), root);
}

// Makes the copy of the folder e, name in the copy's folder open on dir,
// and holds it in e's slot; -1 with errno.
static int make_level(walk_entry &e, int dir, const char *name)
{
    auto *l = static_cast<made_level *>(malloc(sizeof(made_level)));
    if (!l) {
        errno = ENOMEM;
        return -1;
    }
    l->fd = -1;
    if (mkdirat(dir, name, 0700) != 0 ||
        (l->fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0 ||
        fstat(l->fd, &l->st) != 0) {
        int number = errno;
        if (l->fd >= 0)
            close_input(l->fd);
        free(l);
        errno = number;
        return -1;
    }
    e.data = l;
    // Deeper down, as in the walk of the source, a copy's folder closes
    // the one above it while its entries are made, and finds it again.
    if (e.depth >= tree.open_levels) {
        auto *up = static_cast<made_level *>(e.up);
        close_input(up->fd); // read, and the entries made in it are closed
        up->fd = -1;
    }
    return 0;
}

// The copy of the folder e has its entries: it gets its source's
// attributes, and the one above it is found again when it was closed.
static void leave_level(const walk_entry &e)
{
    auto *l = static_cast<made_level *>(e.data);
    if (!l)
        return;
    if (l->fd >= 0) {
        (void)apply_attrs(l->fd, nullptr, tree.path.bytes, *e.st);
        if (e.depth >= tree.open_levels) {
            auto *up = static_cast<made_level *>(e.up);
            up->fd = open_parent(l->fd, up->st);
            if (up->fd < 0) {
                size_t cut = static_cast<size_t>(last_index_of(tree.path.bytes, '/'));
                tree.path.bytes[cut] = '\0';
                say_changed(tree.path.bytes);
                tree.path.bytes[cut] = '/';
            }
        }
        close_input(l->fd);
    }
    free(l);
}

// The copy of one entry below the top, into the copy's folder open on dir.
static void copy_entry(walk_entry &e, int dir)
{
    const char *source = e.path;
    const char *target = tree.path.bytes;
    int rc = 0;
    if (e.kind == walk_kind::no_stat) {
        errno = e.error;
        rc = -1;
    } else if (S_ISLNK(e.st->st_mode)) {
        rc = copy_link(source, target, {dir, e.name}, false);
    } else if (S_ISFIFO(e.st->st_mode) || S_ISCHR(e.st->st_mode) || S_ISBLK(e.st->st_mode)) {
        rc = copy_node(source, target, {dir, e.name}, *e.st, false);
    } else {
        rc = copy_file(source, target, *e.st, true, dir);
    }
    if (rc != 0)
        report_errno(errno == EEXIST ? target : source);
}

// The walk's visit of each entry of the source.
static walk_next copy_visit(walk_entry &e)
{
    tree.path.used = 0;
    if (!path_push(tree.path, "", tree.target) || !path_push(tree.path, "", e.path + tree.source_len)) {
        report_errno(e.path);
        return walk_next::skip;
    }
    int dir = e.depth == 0 ? AT_FDCWD : static_cast<made_level *>(e.up)->fd;
    const char *name = e.depth == 0 ? tree.target : e.name;
    // A folder lost before it was entered has no copy made yet.
    bool arriving = e.kind == walk_kind::lost ? e.data == nullptr : e.kind != walk_kind::dir_done;
    if (arriving && e.depth > 0)
        show_transfer(e.path, tree.path.bytes);
    if (arriving && e.depth > 0 && dir < 0)
        return walk_next::skip; // the copy's folder was lost, and said so
    walking = &e;
    switch (e.kind) {
    case walk_kind::file:
    case walk_kind::no_stat:
        if (e.depth == 0 && e.kind == walk_kind::no_stat)
            tree.top_errno = e.error;
        else if (e.depth == 0)
            say_changed(e.path); // no longer a folder
        else
            copy_entry(e, dir);
        break;
    case walk_kind::dir:
        if (e.depth == 0 && (e.st->st_dev != tree.examined.st_dev || e.st->st_ino != tree.examined.st_ino)) {
            say_changed(e.path);
            break;
        }
        if (e.depth > 0 && leads_back(e)) {
            say_leads_back(e.path);
            break;
        }
        if (make_level(e, dir, name) != 0) {
            if (e.depth == 0)
                tree.top_errno = errno;
            else
                report_errno(errno == EEXIST ? tree.path.bytes : e.path);
            break;
        }
        if (e.depth == 0)
            tree.root = static_cast<made_level *>(e.data)->st;
        walking = nullptr;
        return walk_next::go_on;
    case walk_kind::dir_done:
        leave_level(e);
        // mv: the walk gives it done only while it is still at its name.
        if (move_mode && unlinkat(e.at, e.name, AT_REMOVEDIR) != 0)
            report_op_errno("rmdir", e.path);
        break;
    case walk_kind::lost:
        // What was copied of it keeps its attributes; the source stays.
        leave_level(e);
        if (e.error != 0) // else said with the folder above
            say_changed(e.path);
        break;
    case walk_kind::unreadable: {
        // Its copy is made first, as for any folder, and stays empty.
        int number = mkdirat(dir, name, 0700) == 0 ? e.error : errno;
        if (e.depth == 0)
            tree.top_errno = number;
        else
            report_number(number == EEXIST ? tree.path.bytes : e.path, number);
        break;
    }
    case walk_kind::cycle:
        say_leads_back(e.path);
        break;
    }
    walking = nullptr;
    return walk_next::skip;
}

// The copy of a tree, source (status st) to target.
static int copy_dir(const char *source, const char *target, const struct stat &st)
{
    if (!recursive) {
        write_joined(2, {msg_prefix, source, " is a directory.\n"});
        return 0;
    }
    // "new/" names the copy as "new" does; its entries are "new/x".
    char *bare = strndup(target, without_trailing_slashes(target));
    if (!bare) {
        errno = ENOMEM;
        return -1;
    }
    if (target_inside(st, bare)) {
        free(bare);
        errno = EINVAL;
        return -1;
    }
    tree.source_len = strlen(source);
    tree.target = bare;
    tree.examined = st;
    tree.top_errno = 0;
    walk_options options;
    options.stat_all = true;
    options.follow_top = !move_mode; // mv moves links as links; cp copies what they point to
    options.follow_all = !move_mode;
    options.plain_join = true;
    options.still_there = move_mode; // a folder moved away is not the one to remove
    options.fds_per_level = 2;       // the source's folder and its copy
    tree.open_levels = walk_open_levels(options);
    (void)walk_tree(source, options, copy_visit); // each entry reports itself
    free(tree.path.bytes);
    tree.path = {};
    free(bare);
    if (tree.top_errno != 0) {
        errno = tree.top_errno;
        return -1;
    }
    return 0;
}

// Makes target as a new file when nothing is there, for the copy to go
// into: with the mode it ends with when that needs no owner change first,
// and else closed to all but the owner until the attributes are given.
// *mode_set tells which.  false with errno EEXIST when something is there
// already.
static bool create_new(replacement &r, const char *target, const struct stat &st, int target_dir,
                       bool *mode_set)
{
    bool final_mode = !move_mode && !preserve;
    mode_t mode = final_mode ? st.st_mode & mode_mask : 0600;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = walking ? openat(target_dir, walking->name, flags | O_NOFOLLOW, mode)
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
                     int target_dir)
{
    int in = walking ? walk_open(*walking, O_RDONLY) : open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    replacement r;
    bool mode_set = false;
    // Something found at a target thought fresh is replaced like any other.
    bool made = fresh && create_new(r, target, st, target_dir, &mode_set);
    if (!made && ((fresh && errno != EEXIST) ||
                  !open_replacement(r, target, passing_tag(), O_TRUNC, 0600,
                                    replace_or_truncate | replace_dangling_links |
                                        (move_mode ? 0u : unsigned{replace_as_opened})))) {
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

// The status of an operand as the copy takes it: mv moves links as links,
// cp copies what they point to.
static int stat_source(const char *source, struct stat &st)
{
    return move_mode ? lstat(source, &st) : stat(source, &st);
}

// Copies the operand source to target (and, for mv, removes what it
// copied).  replace: target is an existing non-directory that the copy
// takes the place of.
static int copy_tree(const char *source, const char *target, bool replace)
{
    struct stat st;
    if (stat_source(source, st) != 0 || S_ISLNK(st.st_mode)) {
        // mv moves links as links; cp copies what they point to.
        return copy_link(source, target, by_path(target), replace);
    }
    if (S_ISDIR(st.st_mode))
        return copy_dir(source, target, st);
    if (recursive && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return copy_node(source, target, by_path(target), st, replace);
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
    if (stat_source(source, sst) != 0)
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

// The source is a folder: mv moves links as links; cp copies what they point to.
static bool is_folder_source(const char *source)
{
    struct stat sst;
    return stat_source(source, sst) == 0 && S_ISDIR(sst.st_mode);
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
        // "new/" names a folder: a folder source becomes it, as the
        // kernel's rename makes it; for a file one that is not there is
        // what to say.
        size_t target_len = strlen(target);
        if (errno == ENOENT && target_len > 0 && target[target_len - 1] == '/' && !is_folder_source(source)) {
            errno = ENOENT;
            report_errno(target);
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
    return copy_tree(source, target, replace);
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
