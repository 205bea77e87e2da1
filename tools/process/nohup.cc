// nohup: runs a command immune to hangups, its output appended to nohup.out when standard output is a terminal.
#include "common/errout.h"
#include "platform/exec.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

constexpr char usage_text[] = "usage: nohup <command>\n";
constexpr char open_failed[] = "Error: couldn't open file nohup.out.\n";
constexpr char notice[] = "Appending output to `nohup.out'.\n";
constexpr char exec_failed[] = "Error: couldn't execute ";
constexpr char output_name[] = "nohup.out";

// Opens nohup.out for appending.  created tells whether this run made the
// file, so that only such a file goes when the command can't start.
static int open_output(bool &created)
{
    created = false;
    int fd = open(output_name, O_WRONLY | O_APPEND);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = open(output_name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    // Made meanwhile by someone else, or a link to a missing file: opened
    // as it is, and not ours to remove.
    return open(output_name, O_WRONLY | O_APPEND | O_CREAT, 0600);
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
