// Links a tool may follow (see trusted_link.h).
#include "common/trusted_link.h"
#include "common/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool trusted_link(const struct stat &st)
{
    return st.st_uid == 0 || st.st_uid == geteuid();
}

bool read_trusted_link(int dir, const char *name, char (&text)[PATH_MAX])
{
    int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    ssize_t n = -1;
    if (fstat(fd, &st) == 0) {
        if (S_ISLNK(st.st_mode) && trusted_link(st))
            n = readlinkat(fd, "", text, sizeof text - 1);
        else
            errno = ESTALE;
    }
    close_keeping_errno(fd); // only looked at
    if (n < 0)
        return false;
    text[n] = '\0';
    return true;
}
