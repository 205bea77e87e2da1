// ln: makes hard or symbolic links.
#include "common/errout.h"
#include "common/fd.h"
#include "common/names_taken.h"
#include "common/output.h"
#include "common/replace.h"
#include "common/strings.h"
#include "common/trusted_link.h"
#include "tools/files/shared/joined.h"
#include "tools/files/shared/same_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool force = false;
static bool symbolic = false;
static bool verbose = false;

constexpr char prefix[] = "ln: ";

constexpr errno_text errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces_plain, err_efault,
    err_eexist, err_exdev, err_enospc, err_erofs, err_enametoolong, err_eloop,
};

static void report_errno(const char *name)
{
    if (!report_names_taken(prefix))
        report_errno_line(prefix, name, errno_table);
    exit_status = 1;
}

static int make_link(const char *source, const char *target)
{
    return symbolic ? symlink(source, target) : link(source, target);
}

// The link is made under a passing name beside the target and then renamed
// over it, so that the target stays when the link can't be made (another
// file system, a directory as the source of a hard link, no room).
static int replace_with_link(const char *source, const char *target)
{
    replacement r;
    new_entry entry{symbolic ? entry_kind::symlink : entry_kind::hard_link, source, 0, 0};
    return make_beside(r, target, "ln", entry) && commit_replacement(r) ? 0 : -1;
}

// True when a symbolic link holding text, put at target, would lead back
// to target's own entry: the text is read from the link's own folder, as
// the system will read it, and every link met at its end is followed in
// turn, whoever owns it, as the system follows it.  Another name of the
// same file is another entry, and may be replaced.
static bool link_leads_to_itself(const char *text, const char *target)
{
    static char path[PATH_MAX];
    const char *target_name = last_name(target);
    char *target_dir = strndup(target, static_cast<size_t>(target_name - target));
    int dir = target_dir ? open(*target_dir ? target_dir : ".", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    free(target_dir);
    struct stat dir_st;
    size_t len = strlen(text);
    bool known = dir >= 0 && fstat(dir, &dir_st) == 0 && len < sizeof path;
    if (known)
        memcpy(path, text, len + 1);
    const char *name = nullptr;
    bool same = false;
    bool reached = known && enter_folder(dir, name, path);
    for (int hop = 0; reached && hop <= link_hops; ++hop) {
        struct stat at;
        if (strcmp(name, target_name) == 0 && fstat(dir, &at) == 0 && at.st_dev == dir_st.st_dev &&
            at.st_ino == dir_st.st_ino) {
            same = true;
            break;
        }
        reached = follow_link(dir, name, path, true);
    }
    if (dir >= 0)
        close_input(dir); // a folder only looked in
    return same;
}

// The transfer line comes before the link call, also when that then fails.
static int link_shown(const char *source, const char *target, bool replace)
{
    if (verbose)
        write_joined(2, {"\"", source, symbolic ? "\" -> \"" : "\" => \"", target, "\"\n"});
    return replace ? replace_with_link(source, target) : make_link(source, target);
}

// marker: 0 one source and its target, 1 one of several sources going to
// the last operand, -2 a target already extended by the source name.
// -1 when the link call failed; errno tells why.
static int link_one(const char *source, const char *target, int marker)
{
    const char *name = last_name(source);
    struct stat target_st;
    if (lstat(target, &target_st) != 0) {
        if (marker == 1)
            die("ln: when making multiple links, last argument must be a directory");
        return link_shown(source, target, false);
    }
    if (S_ISDIR(target_st.st_mode)) {
        if (marker == -2) {
            write_joined(2, {"ln: cannot overwrite directory '", target, "'!\n"});
            return 0;
        }
        char *inner = join_strings({target, "/", name});
        if (!inner)
            return -1;
        int result = link_one(source, inner, -2);
        int number = errno;
        free(inner);
        errno = number;
        return result;
    }
    if (!force)
        return link_shown(source, target, false); // fails with "file exists"
    if (symbolic && link_leads_to_itself(source, target)) {
        // The link would replace the file with a link to itself.
        say_same_file(prefix, source, target);
        exit_status = 1;
        return 0;
    }
    if (!symbolic) {
        struct stat source_st;
        if (stat(source, &source_st) != 0)
            return link_shown(source, target, false); // the target stays
        if (same_file(source_st, target_st)) {
            say_same_file(prefix, source, target);
            return 0;
        }
    }
    return link_shown(source, target, true);
}

int main(int argc, char **argv)
{
    if (argc < 2) { // the usage line on standard output; a failed write fails the run
        if (write_full(1, "usage: ln [-fs] source... destination\n", 38))
            return 0;
        return report_stdout_error("ln");
    }
    int operands = 0;
    const char *target = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            ++operands;
            target = argv[i];
        }
    }
    // Options are the leading words only; unknown letters are ignored.
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        for (const char *c = argv[first] + 1; *c; ++c) {
            if (*c == 'f')
                force = true;
            else if (*c == 's')
                symbolic = true;
            else if (*c == 'v')
                verbose = true;
        }
    }
    if (operands == 1) {
        if (link_one(argv[first], last_name(argv[first]), 0) != 0)
            report_errno(argv[first]);
    } else if (operands == 2) {
        if (link_one(argv[first], target, 0) != 0)
            report_errno(argv[first]);
    } else {
        for (int i = first; i < argc - 1; ++i) {
            char *source = argv[i];
            size_t len = strlen(source);
            if (len > 0 && source[len - 1] == '/')
                source[len - 1] = '\0';
            if (link_one(source, target, 1) != 0)
                report_errno(source);
        }
    }
    return exit_status;
}
