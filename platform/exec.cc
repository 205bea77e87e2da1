// Command search with the device's default path (see exec.h).
#include "platform/exec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int plat_execvp(const char *file, char *const argv[])
{
    if (getenv("PATH") || strchr(file, '/'))
        return execvp(file, argv);
    size_t name_len = strlen(file);
    if (name_len == 0) {
        errno = ENOENT;
        return -1;
    }
    if (name_len >= PATH_MAX - sizeof default_command_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // As execvp: a directory that denies the command makes the final error
    // EACCES; a missing entry goes on to the next directory; any other
    // error ends the search.
    bool denied = false;
    const char *dir = default_command_path;
    for (;;) {
        const char *end = strchrnul(dir, ':');
        size_t dir_len = static_cast<size_t>(end - dir);
        char path[PATH_MAX];
        memcpy(path, dir, dir_len);
        path[dir_len] = '/';
        memcpy(path + dir_len + 1, file, name_len + 1);
        (void)execv(path, argv); // returns only on failure
        if (errno == EACCES)
            denied = true;
        else if (errno != ENOENT && errno != ENOTDIR)
            return -1;
        if (*end == '\0')
            break;
        dir = end + 1;
    }
    errno = denied ? EACCES : ENOENT;
    return -1;
}
