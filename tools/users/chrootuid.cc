// chrootuid: runs a program under another root directory as a named user.
#include "platform/exec.h"
#include "platform/root_calls.h"
#include "platform/users.h"

#include <cstring>
#include <grp.h>
#include <unistd.h>

// Each diagnostic string goes to standard error in its own write, and its length is found with
// strlen.
static void put(const char *s)
{
    (void)write(2, s, strlen(s)); // diagnostics are not checked
}

// Returns 1 so that callers can hand the result straight back from main as the exit status.
static int fail3(const char *a, const char *b, const char *c)
{
    put(a);
    put(b);
    put(c);
    return 1;
}

int main(int argc, char **argv)
{
    // With fewer than three operands the usage line is printed, yet the exit status is 0.
    if (argc < 4) {
        (void)write(2, "usage: chrootuid /path uid program\n", 35);
        return 0;
    }
    const char *path = argv[1];
    const char *user = argv[2];
    passwd *pw = plat_getpwnam(user);
    if (!pw)
        return fail3("invalid uid \"", user, "\"!\n");
    pw_fill_defaults(pw);
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    // A caller who isn't root gets the chroot failure message without chroot being tried. The
    // chdir to "/" moves the working directory inside the new root.
    if (!running_as_root() || chroot(path) != 0 || chdir("/") != 0)
        return fail3("chroot \"", path, "\" failed!\n");
    // Supplementary groups are cleared and the group ids set before the user ids, because after
    // setresuid to an ordinary user the group calls would be refused.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
        return fail3("chrootuid: can't become \"", user, "\"!\n");
    // If plat_execvp returns, the program was not started, and the failure message follows.
    plat_execvp(argv[3], argv + 3);
    return fail3("execvp \"", argv[3], "\" failed!\n");
}
