// tee: copies standard input to standard output and to every named file.
#include "common/output.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static bool append; // -a, for the files named after it

// A message of tee's own: its text and nothing more, unchecked.
static void say(const char *text)
{
    (void)write(2, text, strlen(text));
}

int main(int argc, char **argv)
{
    // Standard output first, then one entry per file operand.
    int32_t *out_fds = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(argc)));
    if (!out_fds) {
        errno = ENOMEM;
        report_io_error("tee", nullptr);
        return 1;
    }
    int32_t outputs = 0;
    out_fds[outputs++] = 1;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '-' && arg[1] != '\0') {
            for (const char *p = arg + 1; *p; ++p) {
                if (*p == 'a')
                    append = true;
                else if (*p == 'i')
                    (void)signal(SIGINT, SIG_IGN); // can't fail for SIGINT
            }
            continue;
        }
        if (strcmp(arg, "-") == 0)
            continue;
        int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
        int fd = open(arg, flags, 0644);
        if (fd < 0) {
            say("could not open ");
            say(arg);
            say("\n");
            status = 1; // the copy goes on, but that file gets nothing
        }
        out_fds[outputs++] = fd;
    }
    // Each read goes out as soon as it has come: a large buffer only saves
    // calls when more is waiting.
    static char buf[131072];
    for (;;) {
        ssize_t got = read(0, buf, sizeof buf);
        if (got == 0)
            break;
        if (got < 0) {
            say("read error.\n");
            status = 1;
            break;
        }
        for (int32_t i = 0; i < outputs; ++i) {
            if (out_fds[i] < 0)
                continue;
            if (!write_full(out_fds[i], buf, static_cast<size_t>(got))) {
                // Said once: what follows would be lost in the same way, so
                // that output gets nothing more, and the others go on.
                report_lost_output({"short write (disk full?)"});
                status = 1;
                if (i > 0)
                    (void)close(out_fds[i]); // already reported as lost
                out_fds[i] = -1;
            }
        }
    }
    // A file whose last bytes the close reports lost was not written in full.
    for (int32_t i = 1; i < outputs; ++i) {
        if (out_fds[i] >= 0 && close(out_fds[i]) < 0) {
            report_lost_output({"short write (disk full?)"});
            status = 1;
        }
    }
    free(out_fds);
    return status;
}
