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

// Opens name in dir for appending when it is still the file examined (st):
// a regular file or a device, or a FIFO that has a reader (one without
// fails with ENXIO at once, rather than holding nohup until one came).
static int open_examined(int dir, const char *name, const struct stat &st)
{
    int fd = openat(dir, name, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now;
    int flags = fcntl(fd, F_GETFL);
    // Checked through the descriptor: the name may have changed since it was looked at.
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
        (now.st_mode & S_IFMT) != (st.st_mode & S_IFMT) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close_input(fd); // nothing was written to it
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Opens nohup.out for appending: reached through the links of the user or
// of root and never through another user's, nor through one that leads
// nowhere (nohup would make a file wherever it points).  Only a file of
// nohup.out's own is created.  created tells whether this run made it, so
// that only such a file goes when the command can't start.
static int open_output(bool &created)
{
    created = false;
    static char text[PATH_MAX];
    for (;;) {
        int fd = openat(AT_FDCWD, output_name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        link_end end;
        if (!follow_trusted_links(output_name, text, end)) {
            if (errno == ENOENT && end.hops == 0)
                continue; // gone meanwhile: made again
            return -1;
        }
        mode_t kind = end.st.st_mode & S_IFMT;
        fd = kind == S_IFREG || kind == S_IFCHR || kind == S_IFBLK || kind == S_IFIFO
                 ? open_examined(end.at, end.at_name, end.st)
                 : -1;
        if (end.at != AT_FDCWD)
            close_keeping_errno(end.at);
        return fd;
    }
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
