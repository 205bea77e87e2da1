// mesg: shows or sets whether others may write to the terminal.
#include "common/output.h"
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // Only standard input is examined and changed, so it must be the terminal.
    if (!isatty(0)) {
        (void)write(2, "stdin: not a tty\n", 17);
        return 1;
    }
    struct stat st;
    if (fstat(0, &st) != 0) {
        (void)write(2, "mesg: can't examine the terminal\n", 33);
        return 1;
    }
    if (argc < 2) {
        // The group-write bit is the whole setting: set means "is y".
        if (!write_out((st.st_mode & S_IWGRP) ? "is y\n" : "is n\n", 5))
            return report_stdout_error("mesg");
        return 0;
    }
    const char *arg = argv[1];
    // The operand must be exactly "y" or "n".
    if ((arg[0] != 'y' && arg[0] != 'n') || arg[1] != '\0') {
        (void)write(2, "Usage: mesg [y|n]\n", 18);
        return 1;
    }
    // Keeps the permission and special bits and flips only group write. For example, 0620 with "n"
    // becomes 0600.
    mode_t mode = st.st_mode & 07777;
    mode = arg[0] == 'y' ? (mode | S_IWGRP) : (mode & ~static_cast<mode_t>(S_IWGRP));
    if (fchmod(0, mode) != 0) {
        (void)write(2, "mesg: can't change the terminal's mode\n", 39);
        return 1;
    }
    return 0;
}
