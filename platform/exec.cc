// Command search with the device's default path and shell (see exec.h).
#include "platform/exec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char **environ;

// execve(path, argv); a file the kernel can't execute goes to the shell as
// its script, the arguments after argument zero following it.
static void exec_file(const char *path, char *const argv[])
{
    (void)execve(path, argv, environ); // returns only on failure
    if (errno != ENOEXEC)
        return;
    size_t count = 0;
    while (argv[count])
        ++count;
    // The shell's name, the path, the arguments after argument zero, null.
    char **shell_argv = static_cast<char **>(malloc((count + 3) * sizeof *shell_argv));
    if (shell_argv) {
        size_t n = 0;
        shell_argv[n++] = const_cast<char *>(script_shell);
        shell_argv[n++] = const_cast<char *>(path);
        for (size_t i = 1; i < count; ++i)
            shell_argv[n++] = argv[i];
        shell_argv[n] = nullptr;
        (void)execve(script_shell, shell_argv, environ);
        free(shell_argv);
    }
    // The file is what could not run, not the shell.
    errno = ENOEXEC;
}

int plat_execvp(const char *file, char *const argv[])
{
    if (strchr(file, '/')) {
        exec_file(file, argv);
        return -1;
    }
    size_t name_len = strlen(file);
    if (name_len == 0) {
        errno = ENOENT;
        return -1;
    }
    if (name_len > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const char *search = getenv("PATH");
    if (!search)
        search = default_command_path;
    // A directory that denies the command makes the final error EACCES; a
    // missing entry goes on to the next directory; any other error ends
    // the search. A directory too long to hold the name is passed over.
    bool denied = false;
    const char *dir = search;
    for (;;) {
        const char *end = strchrnul(dir, ':');
        size_t dir_len = static_cast<size_t>(end - dir);
        if (dir_len + 1 + name_len < PATH_MAX) {
            char path[PATH_MAX];
            memcpy(path, dir, dir_len);
            size_t at = dir_len;
            if (dir_len > 0)
                path[at++] = '/';
            memcpy(path + at, file, name_len + 1);
            exec_file(path, argv);
            if (errno == EACCES)
                denied = true;
            else if (errno != ENOENT && errno != ENOTDIR)
                return -1;
        }
        if (*end == '\0')
            break;
        dir = end + 1;
    }
    errno = denied ? EACCES : ENOENT;
    return -1;
}
