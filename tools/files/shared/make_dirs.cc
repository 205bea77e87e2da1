// Directories made one at a time or with their parents (see make_dirs.h).
#include "tools/files/shared/make_dirs.h"
#include "common/fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static void report_dir_errno(const dir_reporter &r, const char *path)
{
    const char *text = errno_lookup(r.table, r.table_size, errno, "unknown error");
    (void)report(r.prefix, r.names_path ? path : nullptr, text);
    exit_status = 1;
}

static bool enter_dir(const dir_reporter &r, const char *path)
{
    if (chdir(path) == 0)
        return true;
    report_dir_errno(r, path);
    return false;
}

bool make_dir(const dir_reporter &r, const char *path, mode_t mode, bool tolerate_existing,
              const char *shown)
{
    errno = 0;
    if (*path && mkdir(path, mode) != 0) {
        if (!tolerate_existing || errno != EEXIST) {
            report_dir_errno(r, path);
            return false;
        }
        struct stat st;
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        // A file or a dangling link: never taken for the directory asked for.
        errno = EEXIST;
        report_dir_errno(r, path);
        return false;
    }
    if (r.verbose) {
        (void)write(2, r.prefix.data(), r.prefix.size()); // diagnostics are not checked
        (void)write(2, "created directory `", 19);
        (void)write(2, shown, strlen(shown));
        (void)write(2, "'\n", 2);
    }
    return true;
}

bool make_parents(const dir_reporter &r, char *path, mode_t mode, bool with_last)
{
    int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0) {
        report_dir_errno(r, ".");
        return false;
    }
    char *component = path;
    bool ok = true;
    if (*component == '/') {
        ok = enter_dir(r, "/");
        ++component;
    }
    while (ok) {
        char *slash = strchr(component, '/');
        if (!slash)
            break;
        *slash = '\0';
        // An empty component (a doubled '/') counts as made and is not entered.
        ok = make_dir(r, component, mode, true, path) && (!*component || enter_dir(r, component));
        *slash = '/';
        component = slash + 1;
    }
    if (ok && with_last && *component)
        ok = make_dir(r, component, mode, true, path);
    if (fchdir(saved) != 0) {
        // Later relative operands would land elsewhere: stop here.
        report_dir_errno(r, ".");
        exit(1);
    }
    close_input(saved);
    return ok;
}
