// nohup: runs a command immune to hangups, its output appended to nohup.out when standard output is a terminal.
#include "common/errout.h"
#include "common/fd.h"
#include "common/trusted_link.h"
#include "platform/exec.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr char usage_text[] = "usage: nohup <command>\n";
constexpr char open_failed[] = "Error: couldn't open file nohup.out.\n";
constexpr char notice[] = "Appending output to `nohup.out'.\n";
constexpr char exec_failed[] = "Error: couldn't execute ";
constexpr char output_name[] = "nohup.out";

// The folder of the path text (relative to dir) as a descriptor, which
// replaces dir, and its last component in name.  Links in the folder part
// are the system's to follow, as on any path.
static bool enter_folder_of(int &dir, char *text, const char *&name)
{
    char *slash = strrchr(text, '/');
    if (!slash) {
        name = text;
        return true;
    }
    name = slash + 1;
    if (slash == text)
        ++slash; // the root itself
    char kept = *slash;
    *slash = '\0';
    int next = openat(dir, text, O_PATH | O_DIRECTORY | O_CLOEXEC);
    *slash = kept;
    if (next < 0)
        return false;
    if (dir != AT_FDCWD)
        close_input(dir);
    dir = next;
    return true;
}

// Opens name in dir for appending when it is a regular file: never a FIFO,
// which would hold nohup until a reader came, nor a device or a socket.  A
// name that is a link fails with ELOOP.
static int open_regular(int dir, const char *name)
{
    int fd = openat(dir, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    // Checked through the descriptor: the name may have changed since it was looked at.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close_input(fd); // nothing was written to it
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Opens nohup.out for appending: a regular file only, reached through the
// links of the user or of root and never through another user's.  created
// tells whether this run made nohup.out itself, so that only such a file
// goes when the command can't start; a file made at the end of a link is
// not, as the name nohup.out is the link's.
static int open_output(bool &created)
{
    created = false;
    static char text[PATH_MAX];
    int dir = AT_FDCWD;
    const char *name = output_name;
    int fd = -1;
    errno = ELOOP;
    for (int step = 0; step <= link_hops; ++step) {
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                break;
            fd = openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            created = fd >= 0 && step == 0;
            if (fd >= 0 || errno != EEXIST)
                break;
            continue; // made meanwhile: looked at again
        }
        if (!S_ISLNK(st.st_mode)) {
            fd = S_ISREG(st.st_mode) ? open_regular(dir, name) : -1;
            break;
        }
        if (!read_trusted_link(dir, name, text) || !enter_folder_of(dir, text, name))
            break;
        errno = ELOOP;
    }
    if (dir != AT_FDCWD)
        close_keeping_errno(dir);
    return fd;
}

// Standard error back to the terminal (or closed again, as it came), the
// message, and a nohup.out of this run removed: the command never ran.
static int give_up(bool terminal, int saved_err, bool created, const char *message,
                   const char *word)
{
    if (terminal && saved_err >= 0)
        (void)dup2(saved_err, 2); // on failure the message goes to nohup.out instead
    else if (terminal)
        (void)close(2);
    (void)eputs(message);
    if (word) {
        (void)eputs(word);
        (void)eputs("\n");
    }
    if (created)
        (void)unlink(output_name); // the empty file is ours; nothing else to do when it stays
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        (void)eputs(usage_text);
        return 1;
    }
    bool terminal = isatty(1);
    bool created = false;
    int saved_err = -1;
    if (terminal) {
        // The terminal for a command that can't start; close-on-exec, so the
        // command does not inherit it.  -1 when standard error came closed.
        saved_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
        int fd = open_output(created);
        if (fd < 0) {
            (void)eputs(open_failed);
            return 1;
        }
        (void)write(1, notice, sizeof notice - 1); // a notice only: the run goes on without it
        if (dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            return give_up(terminal, saved_err, created, open_failed, nullptr);
    }
    (void)signal(SIGHUP, SIG_IGN); // can't fail for SIGHUP
    plat_execvp(argv[1], argv + 1);
    return give_up(terminal, saved_err, created, exec_failed, argv[1]);
}
