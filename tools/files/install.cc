// install: copies files into place with a mode, owner and group, or creates directories.
#include "common/copy_data.h"
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "common/replace.h"
#include "common/strings.h"
#include "common/userfile.h"
#include "platform/exec.h"
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/joined.h"
#include "tools/files/shared/make_dirs.h"
#include "tools/files/shared/mode.h"
#include "tools/files/shared/same_file.h"
#include "tools/files/shared/settle.h"
#include "tools/files/shared/target_marker.h"

#include <cerrno>
#include <cstdio> // rename only
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static uint32_t install_mode = 0755;
static int32_t owner_id = -1; // -1 leaves the id as it is
static int32_t group_id = -1;
static bool directory_mode = false;
static bool make_parents_first = false;
static bool strip = false;
static bool verbose = false;
static bool preserve_times = false;
static bool backup = false;

constexpr char prefix[] = "install: ";

constexpr char usage_text[] =
    "usage: install [options] [-s] source dest\n"
    "       install [options] [-s] source... directory\n"
    "       install [options] [-d] directory...\n"
    "options == [-pcD] [-g group] [-m mode] [-o owner] [--]\n";

constexpr errno_text errno_table[] = {
    err_eperm, err_eacces_plain, err_enoent, err_eio, err_eexist,
    err_eisdir, err_erofs, err_enametoolong, err_eloop,
};

static void report_errno(const char *name)
{
    report_errno_parts(prefix, {name}, errno_table);
}

// The step or target, ": " and the path, then the error text.
static void report_op_errno(const char *first, const char *second)
{
    report_errno_parts(prefix, {first, ": ", second}, errno_table);
}

[[noreturn]] static void usage()
{
    usage_exit(usage_text);
}

// A number stands for itself; a name must be in the user file.
static int32_t lookup_uid(const char *text)
{
    if (*text >= '0' && *text <= '9')
        return atoi_sat(text);
    passwd *pw = passwd_lookup(field_name, text, 0);
    if (!pw)
        die_prefixed(prefix, "user not found");
    return static_cast<int32_t>(pw->pw_uid);
}

static int32_t lookup_gid(const char *text)
{
    if (*text >= '0' && *text <= '9')
        return atoi_sat(text);
    group *gr = group_lookup_by(field_name, text, 0);
    if (!gr)
        die_prefixed(prefix, "group not found");
    return static_cast<int32_t>(gr->gr_gid);
}

static void take_value(char letter, const char *value)
{
    if (letter == 'm') {
        mode_change change;
        if (const char *msg = parse_mode(value, change))
            die_prefixed(prefix, msg);
        install_mode = apply_change(change, install_mode);
    } else if (letter == 'o') {
        owner_id = lookup_uid(value);
    } else {
        group_id = lookup_gid(value);
    }
}

// The whole word after its "--"; the value options take the next argument.
static void take_long_option(const char *word, int argc, char **argv, int &i)
{
    const char *name = word + 2;
    if (strcmp(name, "strip") == 0) {
        strip = true;
    } else if (strcmp(name, "directory") == 0) {
        directory_mode = make_parents_first = true;
    } else if (strcmp(name, "mode") == 0 || strcmp(name, "owner") == 0 ||
               strcmp(name, "group") == 0) {
        if (i + 1 >= argc)
            usage();
        take_value(name[0], argv[++i]);
    } else {
        usage();
    }
}

static void take_option_word(const char *word, int argc, char **argv, int &i)
{
    for (const char *c = word + 1; *c; ++c) {
        switch (*c) {
        case 'b': backup = true; break;
        case 'c': break;
        case 'd': directory_mode = make_parents_first = true; break;
        case 'D': make_parents_first = true; break;
        case 'p': preserve_times = true; break;
        case 's': strip = true; break;
        case 'v': verbose = true; break;
        case 'm':
        case 'o':
        case 'g':
            // The rest of the word, or else the next argument, and the word ends.
            if (c[1]) {
                take_value(*c, c + 1);
            } else {
                if (i + 1 >= argc)
                    usage();
                take_value(*c, argv[++i]);
            }
            return;
        case '-':
            take_long_option(word, argc, argv, i);
            return;
        default:
            usage();
        }
    }
}

// Every byte of the source, to its very end; false when it could not all
// be copied (reported).
static bool transfer(int in, int out, const struct stat *st, const char *source,
                     const char *target)
{
    switch (copy_data(in, out, st)) {
    case copy_result::done:
        return true;
    case copy_result::read_failed:
        report_errno(source);
        return false;
    case copy_result::write_failed:
        // The target holds less than the source: a failure, not a success.
        report_lost_output({prefix, target, ": short write"});
        exit_status = 1;
        return false;
    }
    return false;
}

static void run_strip(const char *target)
{
    pid_t pid = plat_fork();
    if (pid < 0) {
        (void)report(prefix, nullptr, "could not fork");
        exit(1);
    }
    if (pid == 0) {
        const char *args[] = {"strip", "-R", ".comment", "-R", ".note", target, nullptr};
        plat_execvp("strip", const_cast<char *const *>(args));
        (void)report(prefix, nullptr, "execvp failed!");
        _exit(1);
    }
    if (waitpid(pid, nullptr, 0) < 0)
        report_op_errno("wait", target);
}

// With -b the old target becomes target~ (nothing there is no failure);
// false when it can't.
static bool back_up(const char *target)
{
    char *saved = join_strings({target, "~"});
    if (saved && (rename(target, saved) == 0 || errno == ENOENT)) {
        free(saved);
        return true;
    }
    report_errno_parts(prefix, {"backup of ", target}, errno_table);
    free(saved);
    return false;
}

// strip works on the name and may leave a new file there in place of the
// one it was given: r.fd then comes to hold that one, but only when it is
// a plain file of this user's with no other name, so that no file that
// someone else moved to the name meanwhile gets the owner and mode.
// false (reported) when the name holds another file.
static bool take_stripped(replacement &r, const char *target)
{
    struct stat held, now;
    int fd = open(r.path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &now) == 0 && fstat(r.fd, &held) == 0 &&
        now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
        close_input(fd);
        return true;
    }
    int stripped = -1;
    if (fd >= 0 && S_ISREG(now.st_mode) && now.st_nlink == 1 && now.st_uid == geteuid()) {
        // Opened again through the descriptor, not the name: the same file.
        stripped = open(link_of_fd(fd).path, O_RDONLY | O_CLOEXEC);
    }
    if (fd >= 0)
        close_input(fd);
    if (stripped < 0 || (r.temp && !carry_label(stripped, target))) {
        char *name = join_strings({"strip: ", target});
        (void)report(prefix, name ? name : target, "not the file that was installed");
        free(name);
        exit_status = 1;
        if (stripped >= 0)
            close_input(stripped);
        return false;
    }
    if (close(r.fd) != 0) // strip's file is the one installed now
        report_op_errno("close", target);
    r.fd = stripped;
    return true;
}

// Strip, owner, mode, times, in this order, on the new file (open as r.fd;
// named target in messages): the mode comes after the owner so that
// set-id bits survive the change of owner.  Through the descriptor they
// reach the file that was made, whatever is put at its name meanwhile.
// false when strip left another file at the name (reported).
static bool finish_file(replacement &r, const char *target, const struct stat *st)
{
    if (strip) {
        run_strip(r.path);
        if (!take_stripped(r, target))
            return false;
    }
    if ((owner_id != -1 || group_id != -1) &&
        fchown(r.fd, static_cast<uid_t>(owner_id), static_cast<gid_t>(group_id)) != 0)
        report_op_errno("chown", target);
    if (fchmod(r.fd, static_cast<mode_t>(install_mode)) != 0)
        report_op_errno("chmod", target);
    if (preserve_times && st) {
        const struct timespec times[2] = {{st->st_atime, 0}, {st->st_mtime, 0}};
        if (futimens(r.fd, times) != 0)
            report_op_errno("utime", target);
    }
    return true;
}

// The new file is made and finished beside an existing target and takes
// its place only once complete, so that a failure leaves the target as it
// was; a device or FIFO at the target is written into and keeps its
// attributes.
static int install_file(const char *source, const char *target)
{
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        report_errno(source);
        return -1;
    }
    struct stat st;
    bool have_st = fstat(in, &st) == 0;
    if (!have_st) {
        report_op_errno("fstat", source);
    } else if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        report_errno(source);
        close_input(in);
        return -1;
    }
    replacement r;
    if (!open_replacement(r, target, "install", O_EXCL | O_TRUNC, 0600, 0)) {
        report_errno(target);
        close_input(in);
        return -1;
    }
    bool done = transfer(in, r.fd, have_st ? &st : nullptr, source, target);
    close_input(in);
    if (!done && r.temp) {
        drop_replacement(r);
        return 0;
    }
    bool finished = r.keep_attributes || finish_file(r, target, have_st ? &st : nullptr);
    return settle_replacement(r, target, finished, report_op_errno, backup ? back_up : nullptr) ==
                   settled::refused
               ? -1
               : 0;
}

static int install_shown(const char *source, const char *target)
{
    if (verbose)
        write_joined(2, {"\"", source, "\" -> \"", target, "\"\n"});
    return install_file(source, target);
}

static int install_one(char *source, const char *target, target_marker marker)
{
    size_t len = strlen(source);
    if (len > 0 && source[len - 1] == '/')
        source[len - 1] = '\0';
    const char *name = last_name(source);
    struct stat target_st;
    if (stat_target(target, target_st) != 0) {
        if (marker == target_marker::several) {
            report_op_errno(target, "last argument must be a directory");
            return 0;
        }
        return install_shown(source, target);
    }
    if (S_ISDIR(target_st.st_mode)) {
        if (marker == target_marker::inside_directory) {
            (void)write(2, prefix, sizeof prefix - 1); // diagnostics are not checked
            write_joined(2, {"cannot overwrite directory '", target, "'!\n"});
            return 0;
        }
        char *inner = join_strings({target, "/", name});
        if (!inner) {
            report_errno(target);
            return -1;
        }
        int result = install_one(source, inner, target_marker::inside_directory);
        free(inner);
        return result;
    }
    struct stat source_st;
    if (stat(source, &source_st) == 0 && same_file(source_st, target_st)) {
        say_same_file(prefix, source, target);
        return 0;
    }
    return install_shown(source, target);
}

int main(int argc, char **argv)
{
    if (argc < 2)
        usage();
    // Options may stand anywhere; they and their values are struck, and the
    // operands are gathered at the front of argv.
    char **operands = argv + 1;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        char *word = argv[i];
        if (word[0] != '-')
            operands[count++] = word;
        else if (word[1])
            take_option_word(word, argc, argv, i);
    }
    dir_reporter reporter{prefix, errno_table, std::size(errno_table), true, verbose};
    if (directory_mode) {
        // No success without a directory: a failure here shows in the status.
        for (int k = 0; k < count; ++k)
            if (make_parents(reporter, operands[k], 0755, false))
                (void)make_dir(reporter, operands[k], static_cast<mode_t>(install_mode), true,
                               operands[k]); // reported where it failed
        return exit_status;
    }
    if (count < 2)
        usage();
    char *target = operands[count - 1];
    if (make_parents_first && !make_parents(reporter, target, 0755, false))
        return exit_status;
    if (count == 2) {
        (void)install_one(operands[0], target, target_marker::one_pair); // every failure is reported where it happens
    } else {
        for (int k = 0; k < count - 1; ++k)
            (void)install_one(operands[k], target, target_marker::several);
    }
    return exit_status;
}
