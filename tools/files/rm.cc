// rm: removes files and trees, asking where told to.
#include "common/errout.h"
#include "common/fd.h"
#include "common/walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    err_enotdir, err_ebusy, err_emfile,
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

static void say_deleting(const char *path)
{
    if (verbose) {
        (void)write(2, "deleting \"", 10); // diagnostics are not checked
        (void)write(2, path, strlen(path));
        (void)write(2, "\"\n", 2);
    }
}

// Asks where the rules say to ask; true when the file may go.
static bool may_remove(const char *path, const struct stat &st)
{
    if (force)
        return true;
    bool protected_file = !writable(st);
    return !(protected_file || interactive) || confirmed(path, protected_file);
}

static void say_changed(const char *path)
{
    (void)report(prefix, path, "changed while being removed");
    exit_status = 1;
}

static void report_number(const char *path, int number)
{
    errno = number;
    report_errno(path);
}

// An operand such as "link/" names the folder that link leads to; the walk
// never goes through a link, so such a folder is not emptied.  Without -r
// the name is handed on as it was given, which refuses it.
static void remove_link_with_slash(const walk_entry &e)
{
    struct stat st;
    if (fstatat(AT_FDCWD, e.path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        report_errno(e.path);
        return;
    }
    if (recursive && S_ISDIR(st.st_mode)) {
        (void)report(prefix, e.path, "link to a directory, not followed");
        exit_status = 1;
        return;
    }
    if (may_remove(e.path, st) && unlinkat(AT_FDCWD, e.path, 0) != 0)
        report_errno(e.path);
}

// The refusals of an operand: false when it is left alone.
static bool operand_may_go(const char *path, const struct stat &st)
{
    if (names_dot_or_dotdot(path)) {
        (void)write(2, "rm: cannot remove `.' or `..'\n", 30);
        return false;
    }
    if (is_root(st)) {
        (void)report(prefix, path, "cannot remove the root directory");
        exit_status = 1;
        return false;
    }
    return true;
}

// One step of the walk of an operand: every entry is announced, examined
// where something may be asked, and unlinked by its name in its folder; a
// folder goes once its entries have.
static walk_next remove_entry(walk_entry &e)
{
    // An entry visited again was made a folder since the listing: said
    // once; a folder lost after it was entered was said then.
    static char entered;
    bool first = e.kind == walk_kind::lost ? e.data == nullptr : e.kind != walk_kind::dir_done;
    if (first && !e.again)
        say_deleting(e.path);
    bool top = e.depth == 0;
    switch (e.kind) {
    case walk_kind::no_stat:
        // -f: a path that isn't there is skipped without a word.
        if (!(force && e.error == ENOENT))
            report_number(e.path, e.error);
        return walk_next::go_on;
    case walk_kind::lost:
        if (e.error != 0) // else said with the folder above
            say_changed(e.path);
        return walk_next::go_on;
    case walk_kind::cycle:
        return walk_next::go_on; // links are never followed
    case walk_kind::unreadable:
        if ((!top || operand_may_go(e.path, *e.st)) && may_remove(e.path, *e.st))
            report_number(e.path, e.error);
        return walk_next::go_on;
    case walk_kind::dir:
        if (top && !operand_may_go(e.path, *e.st))
            return walk_next::skip;
        if (!may_remove(e.path, *e.st))
            return walk_next::skip;
        e.data = &entered;
        return walk_next::go_on;
    case walk_kind::dir_done:
        if (e.error != 0)
            report_number(e.path, e.error);
        else if (unlinkat(e.at, e.name, AT_REMOVEDIR) != 0)
            report_errno(e.path);
        return walk_next::go_on;
    case walk_kind::file:
        break;
    }
    if (top) {
        size_t len = strlen(e.path);
        if (len > 1 && e.path[len - 1] == '/' && S_ISLNK(e.st->st_mode)) {
            remove_link_with_slash(e);
            return walk_next::go_on;
        }
        // "file/" names a folder, and this is none: the file stays.
        if (len > 1 && e.path[len - 1] == '/') {
            report_number(e.path, ENOTDIR);
            return walk_next::go_on;
        }
        if (!operand_may_go(e.path, *e.st))
            return walk_next::go_on;
    }
    // Examined only where something may be asked.
    if (e.st && !may_remove(e.path, *e.st))
        return walk_next::go_on;
    if (unlinkat(e.at, e.name, 0) == 0)
        return walk_next::go_on;
    if (recursive && errno == EISDIR) {
        // A folder, made since the listing or met as an operand: emptied.
        return walk_next::again;
    }
    report_errno(e.path); // -f: a file gone meanwhile is not said, but counts
    return walk_next::go_on;
}

// Without -r nothing below an operand is touched: it is examined, asked
// about and unlinked as it is named.
static void remove_one(const char *path)
{
    struct stat st;
    if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!(force && errno == ENOENT))
            report_errno(path);
        return;
    }
    if (operand_may_go(path, st) && may_remove(path, st) && unlinkat(AT_FDCWD, path, 0) != 0)
        report_errno(path);
}

static void remove_path(const char *path)
{
    saw_operand = true;
    if (!recursive) {
        say_deleting(path);
        remove_one(path);
        return;
    }
    walk_options options;
    // Where nothing would be asked (no -i, and -f or the superuser, who may
    // remove what no one may write), a file the listing says is not a
    // folder goes without a look at its status.
    options.stat_all = interactive || !(force || euid == 0);
    options.plain_join = true;
    options.bare_top = true;   // "link/" is the link, whose own ruling follows
    options.still_there = true; // a folder moved away is not the one to remove
    (void)walk_tree(path, options, remove_entry); // each entry reports itself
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
