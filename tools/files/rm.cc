// rm: removes files and trees, asking where told to.
#include "common/errout.h"
#include "common/fd.h"
#include "common/dir_names.h"
#include "tools/files/shared/unlink_many.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool force = false;
static bool interactive = false;
static bool recursive = false;
static bool verbose = false;
static bool saw_operand = false;
static uid_t euid;
static gid_t egid;
static struct stat root_st;
static bool root_known = false;

constexpr char prefix[] = "rm: ";
constexpr char usage_text[] = "usage: rm [-vfir] [-] filename [filename...]";

constexpr errno_text errno_table[] = {
    err_eperm, err_enoent, err_eio, err_eacces_plain, err_eisdir,
    err_erofs, err_enametoolong, err_enotempty, err_eloop,
};

// With -f a missing file is no news, but it still counts as a failure.
static void report_errno(const char *path)
{
    int number = errno;
    if (!(force && number == ENOENT))
        (void)report(prefix, path, errno_message(errno_table, number));
    exit_status = 1;
}

// The last component, trailing slashes aside, is "." or "..".
static bool names_dot_or_dotdot(const char *path)
{
    size_t end = strlen(path);
    while (end > 0 && path[end - 1] == '/')
        --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/')
        --start;
    size_t len = end - start;
    return (len == 1 || len == 2) && path[start] == '.' && (len == 1 || path[start + 1] == '.');
}

static bool is_root(const struct stat &st)
{
    return root_known && S_ISDIR(st.st_mode) && st.st_dev == root_st.st_dev &&
           st.st_ino == root_st.st_ino;
}

// Writable for the caller by the owner, group and other bits; only the
// effective group counts.  A symbolic link (0777) always passes.
static bool writable(const struct stat &st)
{
    return euid == 0 || (st.st_uid == euid && (st.st_mode & 0200)) ||
           (st.st_gid == egid && (st.st_mode & 0020)) || (st.st_mode & 0002);
}

// The question and one read of the answer: only a leading 'y' says yes.
static bool confirmed(const char *path, bool protected_file)
{
    if (protected_file)
        (void)write(2, "rm: remove write-protected file \"", 33); // diagnostics are not checked
    else
        (void)write(2, "rm: remove \"", 12);
    (void)write(2, path, strlen(path));
    (void)write(2, "\"? ", 3);
    char answer[9];
    return read(0, answer, sizeof answer) >= 1 && answer[0] == 'y';
}

// The path of the file at hand, for the messages: the operand and a '/' and
// a name for each level below it.  The files themselves are reached by name
// in their directory's descriptor, so no path length limits the depth.
static grow_buf path_buf;

// Which directory a descriptor must lead to.
struct dir_id {
    dev_t dev;
    ino_t ino;
};

// One directory of the walk, from the operand down to the one being
// emptied.  The levels live on the heap, so the depth of a tree costs no
// stack; the names of each directory are read whole before its entries go,
// so that its descriptor may be closed meanwhile.
struct level {
    int fd;           // the directory; -1 while closed, or once it can't be found again
    dir_id id;
    const char *name; // in the parent (the parent's names), or the operand
    grow_buf names;
    size_t next;      // where the next name starts in names
    size_t path_len;  // of path_buf, naming this directory
    bool listed;      // every entry was listed, so the directory may go once they have
    bool released;    // the parent's descriptor was closed while this one is walked
    int *early;       // the results of the files unlinked on entering, in order; or null
    size_t early_next;
};

// The descriptors of this many levels stay open during a walk; below them a
// directory closes its parent's while its own entries are handled and finds
// it again through "..", so that a tree of any depth needs only a few.
constexpr size_t open_levels = 32;

struct level_stack {
    level *at;
    size_t depth; // levels in use
    size_t room;
};

static level_stack levels;

// The parent of the directory open on fd, when it is still the directory
// that was left; -1 otherwise.
static int open_parent(int fd, const dir_id &parent)
{
    int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0)
        return -1;
    struct stat st;
    if (fstat(up, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
        close_input(up);
        return -1;
    }
    return up;
}

static void say_changed()
{
    (void)report(prefix, path_buf.bytes, "changed while being removed");
    exit_status = 1;
}

// The descriptor that the directory at this depth is named in: the
// parent's, or the current directory's for an operand.
static int parent_fd(size_t depth)
{
    return depth == 0 ? AT_FDCWD : levels.at[depth - 1].fd;
}

// A file that goes without a look at its status: where nothing would be
// asked (no -i, and -f or the superuser, who may remove what no one may
// write), a file that the listing says is not a directory.
static bool goes_unasked(unsigned char type)
{
    return !interactive && (force || euid == 0) && type != DT_DIR && type != DT_UNKNOWN;
}

// Fewer files than this in a directory are unlinked one by one as the walk
// meets them.
constexpr size_t early_least = 8;

// The files of the directory l that go without a look are unlinked on
// entering it, side by side (see unlink_many); the walk then meets each
// one's result in its turn, so that what is said, and in which order, is
// as when each goes at its turn.  Not with -v, whose lines announce each
// file before it goes.
static void unlink_early(level &l)
{
    if (verbose)
        return;
    size_t count = 0;
    unsigned char type;
    for (size_t at = 0; at < l.names.used;) {
        (void)take_name(l.names, at, &type);
        count += goes_unasked(type);
    }
    if (count < early_least)
        return;
    auto *names = static_cast<const char **>(malloc(count * sizeof(char *)));
    l.early = static_cast<int *>(malloc(count * sizeof(int)));
    if (!names || !l.early) {
        free(names);
        free(l.early);
        l.early = nullptr; // each goes at its turn
        return;
    }
    size_t n = 0;
    for (size_t at = 0; at < l.names.used;) {
        const char *name = take_name(l.names, at, &type);
        if (goes_unasked(type))
            names[n++] = name;
    }
    unlink_many(l.fd, names, l.early, count);
    free(names);
}

// Starts the walk of a directory to be emptied, named name in the directory
// at the top of the stack (the current one for an operand).  The directory
// is opened without following a link and must still be the one examined,
// so that a directory swapped for a link meanwhile is never walked into.
static void enter_dir(const char *name, const struct stat &st)
{
    size_t depth = levels.depth;
    int fd = openat(parent_fd(depth), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        report_errno(path_buf.bytes);
        return;
    }
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        say_changed();
        close_input(fd);
        return;
    }
    if (levels.depth == levels.room) {
        size_t room = levels.room ? levels.room * 2 : 64;
        auto *grown = static_cast<level *>(realloc(levels.at, room * sizeof(level)));
        if (!grown) {
            errno = ENOMEM;
            report_errno(path_buf.bytes);
            close_input(fd);
            return;
        }
        levels.at = grown;
        levels.room = room;
    }
    level &l = levels.at[depth];
    l = {fd, {st.st_dev, st.st_ino}, name, {}, 0, path_buf.used, true, false, nullptr, 0};
    l.listed = read_names(fd, l.names);
    if (!l.listed)
        report_errno(path_buf.bytes);
    unlink_early(l);
    if (depth > 0 && depth >= open_levels) {
        close_input(levels.at[depth - 1].fd);
        levels.at[depth - 1].fd = -1;
        l.released = true;
    }
    ++levels.depth;
}

// The directory at the top of the stack has no more entries to give: its
// parent is found again when it was closed meanwhile, and the directory,
// emptied, goes.  A directory whose descriptor was lost below (and said
// so) is left as it is.
static void leave_dir()
{
    size_t depth = --levels.depth;
    level &l = levels.at[depth];
    free(l.names.bytes);
    free(l.early);
    if (l.released && l.fd >= 0) {
        int up = open_parent(l.fd, levels.at[depth - 1].id);
        levels.at[depth - 1].fd = up;
        if (up < 0)
            say_changed();
    }
    if (l.fd >= 0)
        close_input(l.fd);
    int at = parent_fd(depth);
    if (l.listed && at != -1 && unlinkat(at, l.name, AT_REMOVEDIR) != 0)
        report_errno(path_buf.bytes);
    if (depth > 0)
        path_cut(path_buf, levels.at[depth - 1].path_len);
}

static void say_deleting()
{
    if (verbose) {
        (void)write(2, "deleting \"", 10); // diagnostics are not checked
        (void)write(2, path_buf.bytes, path_buf.used);
        (void)write(2, "\"\n", 2);
    }
}

// An operand such as "link/" names the directory that link leads to; the
// walk never goes through a link, so such an operand is not emptied.
static bool link_with_slash(const char *path)
{
    size_t len = strlen(path);
    if (len < 2 || path[len - 1] != '/')
        return false;
    while (len > 1 && path[len - 1] == '/')
        --len;
    char *bare = strndup(path, len);
    if (!bare)
        return false; // the open without following below still refuses a swap
    struct stat st;
    bool link = lstat(bare, &st) == 0 && S_ISLNK(st.st_mode);
    free(bare);
    return link;
}

// One file, by its name in the directory at the top of the stack (the
// current one for an operand), once it has been announced; path_buf names
// it.  A directory to be emptied is entered, becoming the top.
static void examine_and_remove(const char *name)
{
    const char *path = path_buf.bytes;
    int at = parent_fd(levels.depth);
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // -f: a path that isn't there is skipped without a word.
        if (!(force && errno == ENOENT))
            report_errno(path);
        return;
    }
    if (names_dot_or_dotdot(path)) {
        (void)write(2, "rm: cannot remove `.' or `..'\n", 30);
        return;
    }
    if (is_root(st)) {
        (void)report(prefix, path, "cannot remove the root directory");
        exit_status = 1;
        return;
    }
    if (recursive && levels.depth == 0 && S_ISDIR(st.st_mode) && link_with_slash(path)) {
        (void)report(prefix, path, "link to a directory, not followed");
        exit_status = 1;
        return;
    }
    if (!force) {
        bool protected_file = !writable(st);
        if ((protected_file || interactive) && !confirmed(path, protected_file))
            return;
    }
    // A directory is never unlinked; it is emptied first.
    if (recursive && S_ISDIR(st.st_mode)) {
        enter_dir(name, st);
        return;
    }
    if (unlinkat(at, name, 0) == 0)
        return;
    if (!recursive || errno != EISDIR) {
        report_errno(path);
        return;
    }
    enter_dir(name, st);
}

// An entry of the directory at the top of the stack, of the type its
// listing gave; early, when it was unlinked on entering, its result.  A
// file that goes unasked needs no look at its status before it goes; the
// rest goes the long way.
static void remove_listed(const char *name, unsigned char type, const int *early)
{
    say_deleting();
    if (!goes_unasked(type)) {
        examine_and_remove(name);
        return;
    }
    int failure = early ? *early : unlinkat(parent_fd(levels.depth), name, 0) == 0 ? 0 : errno;
    if (failure == 0)
        return;
    errno = failure;
    if (errno == EISDIR) {
        // Made a directory since the listing: examined, then emptied.
        examine_and_remove(name);
    } else if (!(force && errno == ENOENT)) {
        // -f: a file gone meanwhile is skipped without a word.
        report_errno(path_buf.bytes);
    }
}

// The next entry of the directory at the top of the stack; false when it
// has none left, or when its descriptor was lost below.
static bool next_entry()
{
    level &l = levels.at[levels.depth - 1];
    if (l.fd < 0 || l.next >= l.names.used)
        return false;
    unsigned char type;
    const char *entry = take_name(l.names, l.next, &type);
    size_t len = l.path_len;
    size_t depth = levels.depth;
    if (!path_push(path_buf, "/", entry)) {
        report_errno(path_buf.bytes);
        l.listed = false;
        l.next = l.names.used;
        return false;
    }
    const int *early = l.early && goes_unasked(type) ? &l.early[l.early_next++] : nullptr;
    remove_listed(entry, type, early);
    // A directory entered keeps its path until it is left.
    if (levels.depth == depth)
        path_cut(path_buf, len);
    return true;
}

static void remove_path(const char *path)
{
    saw_operand = true;
    path_buf.used = 0;
    if (!path_push(path_buf, "", path)) {
        report_errno(path);
        return;
    }
    say_deleting();
    examine_and_remove(path);
    while (levels.depth > 0)
        if (!next_entry())
            leave_dir();
}

// Option words may stand anywhere until "-" or "--"; each is struck from
// the argument list, leaving the operands.  Returns false for a bad
// option letter.
static bool scan_options(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (word[0] != '-')
            continue;
        argv[i] = nullptr;
        if (strcmp(word, "--force") == 0) {
            force = true;
        } else if (strcmp(word, "--interactive") == 0) {
            interactive = true;
        } else if (strcmp(word, "--recursive") == 0) {
            recursive = true;
        } else if (strcmp(word, "--") == 0 || word[1] == '\0') {
            return true;
        } else {
            for (const char *c = word + 1; *c; ++c) {
                switch (*c) {
                case 'f': force = true; break;
                case 'i': interactive = true; break;
                case 'r':
                case 'R': recursive = true; break;
                case 'v': verbose = true; break;
                default: return false;
                }
            }
        }
    }
    return true;
}

int main(int argc, char **argv)
{
    euid = geteuid();
    egid = getegid();
    root_known = stat("/", &root_st) == 0;
    if (!scan_options(argc, argv)) {
        (void)report(prefix, nullptr, usage_text);
        return 1;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i])
            remove_path(argv[i]);
    if (!saw_operand && !force)
        (void)report(prefix, nullptr, usage_text);
    return exit_status;
}
