// rmdir: removes empty directories, optionally with their parents.
#include "common/errout.h"
#include "common/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

constexpr char prefix[] = "rmdir: ";

constexpr errno_text errno_table[] = {
    err_eperm,
    {ENOENT, "no such file or directory"},
    err_eio,
    err_enomem,
    err_eacces,
    err_efault,
    err_eexist,
    {ENOTDIR, "not a directory"},
    {EINVAL, "can't remove (parent of) current directory"},
    err_enospc,
    err_erofs,
    err_enametoolong,
    err_enotempty,
    err_eloop,
};

// The prefix and the text of the current error; no path is named.
static void report_errno()
{
    report_errno_line(prefix, nullptr, errno_table);
    exit_status = 1;
}

static void remove_dir(const char *path, bool verbose, bool tolerate_exists)
{
    if (rmdir(path) != 0) {
        if (!(tolerate_exists && errno == EEXIST))
            report_errno();
        return;
    }
    if (verbose) {
        (void)write(2, "rmdir: removing directory, ", 27); // diagnostics are not checked
        (void)write(2, path, strlen(path));
        (void)write(2, "\n", 1);
    }
}

// Removes path, then each parent that it names, cutting it in place; every
// step is tried whatever the earlier ones gave.
static void remove_dir_parents(char *path, bool verbose)
{
    for (;;) {
        char *slash = strrchr(path, '/');
        remove_dir(path, verbose, true);
        if (!slash)
            return;
        *slash = '\0';
    }
}

int main(int argc, char **argv)
{
    // The usage line goes to standard output; a failed write fails the run.
    if (argc < 2)
        return write_out("usage: rmdir [-vp] directory...\n", 32) ? 0 : report_stdout_error("rmdir");
    bool verbose = false;
    bool parents = false;
    for (int i = 1; i < argc; ++i) {
        char *word = argv[i];
        if (word[0] == '-') {
            // Options act on the operands after them; other letters are ignored.
            for (const char *c = word + 1; *c; ++c) {
                if (*c == 'v')
                    verbose = true;
                else if (*c == 'p')
                    parents = true;
            }
            continue;
        }
        if (parents)
            remove_dir_parents(word, verbose);
        else
            remove_dir(word, verbose, false);
    }
    return exit_status;
}
