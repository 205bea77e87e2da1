// Links a tool may follow (see trusted_link.h).
#include "common/trusted_link.h"
#include "common/fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool trusted_link(const struct stat &st)
{
    return st.st_uid == 0 || st.st_uid == geteuid();
}

// The name is opened with O_PATH | O_NOFOLLOW, so the descriptor holds the link itself; fstat and
// readlinkat with an empty path both act on that one descriptor, so the owner and the text cannot
// come from two different entries.
bool read_link_once(int dir, const char *name, char (&text)[PATH_MAX], struct stat &st)
{
    int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = -1;
    if (fstat(fd, &st) == 0) {
        if (S_ISLNK(st.st_mode))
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

bool read_trusted_link(int dir, const char *name, char (&text)[PATH_MAX])
{
    struct stat st;
    if (!read_link_once(dir, name, text, st))
        return false;
    if (trusted_link(st))
        return true;
    errno = ESTALE;
    return false;
}

bool enter_folder(int &dir, const char *&name, char *text)
{
    char *slash = strrchr(text, '/');
    if (!slash) {
        name = text;
        return true;
    }
    // For "/etc/x" the slash is the first byte, so "/" is opened and name becomes "x"; for
    // "a/b/c", "a/b" is opened and name becomes "c".
    char *end = slash == text ? slash + 1 : slash; // "/name": the root itself
    char kept = *end;
    *end = '\0';
    int next = openat(dir, text, O_PATH | O_DIRECTORY | O_CLOEXEC);
    *end = kept;
    if (next < 0)
        return false;
    // The old folder is closed only after the new one opened, so a failure leaves dir as it was.
    if (dir != AT_FDCWD)
        close_input(dir); // a folder only looked in
    dir = next;
    name = slash + 1;
    return true;
}

bool follow_link(int &dir, const char *&name, char (&text)[PATH_MAX], bool any_owner)
{
    struct stat st;
    if (any_owner ? !read_link_once(dir, name, text, st) : !read_trusted_link(dir, name, text))
        return false;
    return enter_folder(dir, name, text);
}

bool follow_trusted_links(const char *name, char (&text)[PATH_MAX], link_end &end)
{
    // The first look is relative to the working folder; at and at_name then move one hop at a
    // time, at_name pointing into text, which each hop rewrites.
    end = {AT_FDCWD, name, {}, 0};
    for (;;) {
        if (fstatat(end.at, end.at_name, &end.st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        // st then describes the entry where the walk stopped: a non-link, or another user's link
        // given as itself.
        if (!S_ISLNK(end.st.st_mode) || !trusted_link(end.st))
            return true;
        // With 40 hops already taken, a further link fails with ELOOP instead of being read.
        if (end.hops == link_hops) {
            errno = ELOOP;
            break;
        }
        if (!follow_link(end.at, end.at_name, text, false)) {
            if (errno == ESTALE)
                continue; // another entry took its name since the look: looked at again
            break;
        }
        ++end.hops;
    }
    // On failure the walk's own folder descriptor is closed and at reset, so the caller has
    // nothing to close.
    if (end.at != AT_FDCWD)
        close_keeping_errno(end.at);
    end.at = AT_FDCWD;
    return false;
}
