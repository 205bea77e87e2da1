// umount: detaches mounted file systems, optionally forced or lazily.
#include "common/errout.h"
#include "platform/root_calls.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

// Unmounts each given path with umount2, where -f adds MNT_FORCE and -d adds MNT_DETACH to one
// flag word that is used for every path. Options are read only from the leading words, and each
// failure is reported for its own path while the rest still proceed.
static constexpr char usage_text[] = "usage: umount [-fd] /mountpoint [...]";

static constexpr errno_text error_texts[] = {
    {EPERM, "permission denied (must be root)"},
    {ENOENT, "no such file or directory"},
    {ENOMEM, "kernel is out of memory"},
    {EBUSY, "file system busy"},
    {EINVAL, "not a mount point"},
    {ENAMETOOLONG, "name too long"},
    {ELOOP, "symbolic link loop"},
};

static void put(const char *s)
{
    (void)write(2, s, strlen(s)); // diagnostics are not checked
}

static void report_failure(const char *path)
{
    const char *text = errno_text_or(error_texts, errno, "unknown error.");
    put("umount: ");
    put(path);
    put(": ");
    put(text);
    put("\n");
}

int main(int argc, char **argv)
{
    int flags = 0;
    int i = 1;
    // The first word that does not start with '-' ends the options; a lone "-" has no letters, so
    // it is consumed as an empty option word.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char *p = argv[i] + 1; *p; ++p) {
            if (*p == 'f') {
                flags |= MNT_FORCE;
            } else if (*p == 'd') {
                flags |= MNT_DETACH;
            } else {
                (void)write(2, usage_text, sizeof usage_text - 1); // the status says it
                return 1;
            }
        }
    }
    int status = 0;
    for (; i < argc; ++i) {
        if (!running_as_root() || umount2(argv[i], flags) != 0) {
            report_failure(argv[i]);
            // Any failure makes the exit status 255, while giving no paths at all leaves it 0.
            status = 255;
        }
    }
    return status;
}
