// rm: removes files and trees, asking where told to.
#include "common/errout.h"
#include "tools/files/shared/joined.h"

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

static void remove_path(const char *path);

// The entries of a directory, then the directory itself.  It is opened
// without following a link and must still be the one examined, so that a
// directory swapped for a link meanwhile is never walked into.
static void remove_tree(const char *path, const struct stat &st)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        report_errno(path);
        return;
    }
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        (void)report(prefix, path, "changed while being removed");
        exit_status = 1;
        (void)close(fd); // opened for reading only
        return;
    }
    DIR *dir = fdopendir(fd);
    if (!dir) {
        report_errno(path);
        (void)close(fd); // opened for reading only
        return;
    }
    bool listed = true;
    for (;;) {
        errno = 0;
        dirent *entry = readdir(dir);
        if (!entry) {
            if (errno != 0) {
                report_errno(path);
                listed = false;
            }
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // The child's path lives only while the child is handled.
        char *child = join_strings({path, "/", name});
        if (!child) {
            report_errno(path);
            listed = false;
            break;
        }
        remove_path(child);
        free(child);
    }
    (void)closedir(dir); // opened for reading only
    if (listed && rmdir(path) != 0)
        report_errno(path);
}

static void remove_path(const char *path)
{
    saw_operand = true;
    if (verbose) {
        (void)write(2, "deleting \"", 10); // diagnostics are not checked
        (void)write(2, path, strlen(path));
        (void)write(2, "\"\n", 2);
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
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
    if (!force) {
        bool protected_file = !writable(st);
        if ((protected_file || interactive) && !confirmed(path, protected_file))
            return;
    }
    if (unlink(path) == 0)
        return;
    if (!recursive || errno != EISDIR) {
        report_errno(path);
        return;
    }
    remove_tree(path, st);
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
