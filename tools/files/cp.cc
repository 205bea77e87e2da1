// cp: copies files and directory trees; as mv, renames them, copying and removing across file systems.
#include "common/errout.h"
#include "common/fullwrite.h"
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/joined.h"

#include <cerrno>
#include <cstdio> // rename
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

static bool move_mode;
static bool force;
static bool interactive;
static bool preserve;
static bool recursive;
static bool verbose;
static uid_t effective_uid;
static mode_t mode_mask;

constexpr size_t transfer_size = 16384;
// Regular files up to this size go to one sendfile call.
constexpr off_t sendfile_limit = 2147483648;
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
    report_errno_line(msg_prefix, name, cp_errno_table);
    exit_status = 1;
}

// "op 'path': text"; the error number of the failed step is kept.
static void report_op_errno(const char *op, const char *path)
{
    int number = errno;
    char *name = join_strings({op, " '", path, "'"});
    errno = number;
    report_errno(name ? name : op);
    free(name);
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

// True when the directory that will hold target is dir itself or lies
// below it: copying dir there would copy the copy again without end.
static bool target_inside(const struct stat &dir, const char *target)
{
    int32_t slash = last_index_of(target, '/');
    int fd;
    if (target[slash] != '/') {
        fd = open(".", O_PATH | O_DIRECTORY);
    } else if (slash == 0) {
        fd = open("/", O_PATH | O_DIRECTORY);
    } else {
        char *parent = strndup(target, static_cast<size_t>(slash));
        if (!parent)
            return false;
        fd = open(parent, O_PATH | O_DIRECTORY);
        free(parent);
    }
    // Climb through ".." to the root, comparing each directory with dir.
    while (fd >= 0) {
        struct stat here;
        if (fstat(fd, &here) != 0)
            break;
        if (here.st_dev == dir.st_dev && here.st_ino == dir.st_ino) {
            (void)close(fd); // opened for fstat alone
            return true;
        }
        int up = openat(fd, "..", O_PATH | O_DIRECTORY);
        (void)close(fd);
        fd = up;
        struct stat above;
        if (fd < 0 || fstat(fd, &above) != 0)
            break;
        if (above.st_dev == here.st_dev && above.st_ino == here.st_ino)
            break;
    }
    if (fd >= 0)
        (void)close(fd);
    return false;
}

// Copies the data of source (already open as in) to out, to its very end:
// the size in the status record is only a hint (files under /proc say 0).
static bool transfer(int in, int out, const struct stat &st, const char *source)
{
    if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= sendfile_limit) {
        off_t offset = 0;
        // On a short or failed call the rest follows from the offset it reached.
        (void)sendfile(out, in, &offset, static_cast<size_t>(st.st_size));
        if (lseek(in, offset, SEEK_SET) < 0) {
            report_op_errno("lseek", source);
            return false;
        }
    }
    char buf[transfer_size];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            report_op_errno("read", source);
            return false;
        }
        if (!write_full(out, buf, static_cast<size_t>(n))) {
            report_errno("short write");
            return false;
        }
    }
}

// Gives the new copy its source's attributes: the owner first (changing the
// owner clears set-id bits), then the mode, then the times.  Returns 1 when
// preserve is set and a reported step failed.
static int copy_attrs(const char *path, const struct stat &st)
{
    int failed = 0;
    if (preserve && chown(path, st.st_uid, st.st_gid) != 0 && effective_uid == 0) {
        report_op_errno("chown", path);
        failed = 1;
    }
    mode_t mask = (move_mode || preserve) ? 07777 : mode_mask;
    if (chmod(path, st.st_mode & mask) != 0) {
        report_op_errno("chmod", path);
        failed = 1;
    }
    if (!preserve)
        return 0;
    struct utimbuf times = {st.st_atime, st.st_mtime};
    if (utime(path, &times) != 0) {
        report_op_errno("utime", path);
        failed = 1;
    }
    return failed;
}

static void remove_moved(const char *source)
{
    if (move_mode && unlink(source) != 0)
        report_op_errno("unlink", source);
}

// A symbolic link becomes a link with the same text.
static int copy_link(const char *source, const char *target, bool replace)
{
    char *text = read_link_text(source);
    if (!text)
        return -1;
    if (replace)
        (void)unlink(target); // a target that stays makes symlink fail below
    int r = symlink(text, target);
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
    if (replace)
        (void)unlink(target); // a target that stays makes mknod fail below
    if (mknod(target, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
        return -1;
    if (copy_attrs(target, st) == 0)
        remove_moved(source);
    return 0;
}

static int copy_tree(const char *source, const char *target, bool top, bool replace);

static int copy_dir(const char *source, const char *target, const struct stat &st, bool top,
                    bool replace)
{
    if (!recursive) {
        write_joined(2, {msg_prefix, source, " is a directory.\n"});
        return 0;
    }
    if (top && target_inside(st, target)) {
        errno = EINVAL;
        return -1;
    }
    DIR *dir = opendir(source);
    if (!dir)
        return -1;
    if (replace)
        (void)unlink(target); // a target that stays makes mkdir fail below
    if (mkdir(target, 0700) != 0) {
        int number = errno;
        (void)closedir(dir); // the mkdir failure is the one to report
        errno = number;
        return -1;
    }
    for (;;) {
        errno = 0;
        dirent *entry = readdir(dir);
        if (!entry) {
            if (errno != 0)
                report_op_errno("readdir", source);
            break;
        }
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        char *entry_source = join_strings({source, "/", n});
        char *entry_target = entry_source ? join_strings({target, "/", n}) : nullptr;
        if (!entry_target) {
            errno = ENOMEM;
            report_errno(source);
            free(entry_source);
            continue;
        }
        show_transfer(entry_source, entry_target);
        if (copy_tree(entry_source, entry_target, false, false) != 0)
            report_errno(errno == EEXIST ? entry_target : entry_source);
        free(entry_source);
        free(entry_target);
    }
    (void)closedir(dir); // read-only; nothing can be lost
    (void)copy_attrs(target, st);
    if (move_mode && rmdir(source) != 0)
        report_op_errno("rmdir", source);
    return 0;
}

static int copy_file(const char *source, const char *target, const struct stat &st, bool replace)
{
    int in = open(source, O_RDONLY);
    if (in < 0)
        return -1;
    // Only now that the source is open may the old target go: the copy
    // gets an inode of its own.
    if (replace)
        (void)unlink(target); // a target that stays is truncated below
    int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) {
        int number = errno;
        (void)close(in); // the open failure is the one to report
        errno = number;
        return -1;
    }
    bool done = transfer(in, out, st, source);
    (void)close(in); // read-only; nothing can be lost
    if (close(out) != 0) {
        report_op_errno("close", target);
        done = false;
    }
    if (copy_attrs(target, st) == 0 && done)
        remove_moved(source);
    return 0;
}

// Copies source to target (and, for mv, removes what it copied).  replace:
// target is an existing non-directory that the copy takes the place of.
static int copy_tree(const char *source, const char *target, bool top, bool replace)
{
    struct stat st;
    // mv moves links as links; cp copies what they point to.
    if ((move_mode ? lstat(source, &st) : stat(source, &st)) != 0 || S_ISLNK(st.st_mode))
        return copy_link(source, target, replace);
    if (S_ISDIR(st.st_mode))
        return copy_dir(source, target, st, top, replace);
    if (recursive && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return copy_node(source, target, st, replace);
    return copy_file(source, target, st, replace);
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

static int move_by_rename(const char *source, const char *target, bool replace)
{
    if (rename(source, target) == 0)
        return 0;
    // A directory takes the place of a file only once the file is gone.
    if (errno == ENOTDIR && replace && unlink(target) == 0 && rename(source, target) == 0)
        return 0;
    return -1;
}

// marker: 0 for one pair of operands, 1 for one of several sources, -1
// when target already names the place inside a target directory.
static int copy_or_move(char *source, const char *target, int marker)
{
    size_t len = strlen(source);
    if (len > 1 && source[len - 1] == '/')
        source[len - 1] = '\0';
    int32_t slash = last_index_of(source, '/');
    const char *name = source[slash] == '/' ? source + slash + 1 : source;

    bool replace = false;
    struct stat tst;
    if (stat(target, &tst) != 0) {
        if (marker == 1) {
            (void)eputs(msg_prefix);
            die("when moving several files, last argument must be a directory");
        }
    } else if (S_ISDIR(tst.st_mode)) {
        if (marker == -1) {
            write_joined(2, {msg_prefix, "cannot overwrite directory '", target, "'!\n"});
            return 0;
        }
        char *inside = join_strings({target, "/", name});
        if (!inside) {
            errno = ENOMEM;
            return -1;
        }
        int r = copy_or_move(source, inside, -1);
        int number = errno;
        free(inside);
        errno = number;
        return r;
    } else {
        if (interactive && !force && !confirm_overwrite(target))
            return 0;
        if (interactive || force || !move_mode) {
            struct stat sst;
            if (stat(source, &sst) == 0) {
                if (sst.st_dev == tst.st_dev && sst.st_ino == tst.st_ino &&
                    sst.st_size == tst.st_size) {
                    write_joined(2, {msg_prefix, source, " and ", target, " are the same file.\n"});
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
        if (move_by_rename(source, target, replace) == 0)
            return 0;
        if (errno != EXDEV)
            return -1;
    }
    return copy_tree(source, target, true, replace);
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
    int32_t slash = last_index_of(arg0, '/');
    const char *command = arg0[slash] == '/' ? arg0 + slash + 1 : arg0;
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
        if (copy_or_move(argv[first], ".", 0) != 0)
            report_errno(errno == EEXIST ? "." : argv[first]);
    } else if (count == 2) {
        if (copy_or_move(argv[first], argv[last], 0) != 0)
            report_errno(errno == EEXIST ? argv[last] : argv[first]);
    } else {
        int done = 0;
        for (int i = first; i < argc && done < count - 1; ++i) {
            if (argv[i][0] == '-')
                continue;
            ++done;
            if (copy_or_move(argv[i], argv[last], 1) != 0)
                report_errno(errno == EEXIST ? argv[last] : argv[i]);
        }
    }
    return exit_status;
}
