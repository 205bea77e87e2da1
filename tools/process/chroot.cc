// chroot: runs a command with another root directory.
#include "common/errout.h"
#include "platform/exec.h"
#include "platform/root_calls.h"

#include <cerrno>
#include <unistd.h>

constexpr errno_text chroot_errors[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_efault,
    {ENOTDIR, "not a directory"}, err_enametoolong, err_eloop,
};

[[noreturn]] static void report_errno()
{
    die(errno_message(chroot_errors, errno));
}

// The outcome the system gives for a null path or command, without
// handing it one.
[[noreturn]] static void report_missing(int number)
{
    errno = number;
    report_errno();
}

int main(int argc, char **argv)
{
    if (argc < 2)
        report_missing(EFAULT);
    if (!running_as_root() || chroot(argv[1]) != 0)
        report_errno();
    if (chdir("/") != 0)
        report_errno();
    if (argc < 3)
        report_missing(ENOENT);
    plat_execvp(argv[2], argv + 2);
    report_errno();
}
