// rmmod: removes kernel modules by name.
#include "common/errout.h"
#include "platform/root_calls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Removes each named kernel module through the delete_module system call, using flags built from
// the options. scan_options first packs the names to the front of argv and folds -f and -w into
// the flag word. main then tries every name in turn, and report_failure turns errno into a line on
// standard error.
static constexpr char usage_text[] = "usage: rmmod [-fw] module [module...]\n";

// Searched from the first row.
static constexpr errno_text error_texts[] = {
    {ENOENT, "No such module found"},
    {EPERM, "Permission denied"},
    {EAGAIN, "Module is in use"},
};

static const char *error_message(int number)
{
    return errno_text_or(error_texts, number, "Unknown error");
}

static int usage()
{
    (void)write(2, usage_text, sizeof usage_text - 1); // the status is 0 all the same
    return 0;
}

static void report_failure()
{
    const char *text = error_message(errno);
    (void)write(2, "rmmod: ", 7); // diagnostics are not checked
    (void)write(2, text, strlen(text));
    (void)write(2, "\n", 1);
}

// Takes the options out of argv wherever they stand; false for an unknown
// letter.  The names stay in argv[1..names).
static bool scan_options(int argc, char **argv, int &names, unsigned &flags)
{
    // Names are packed in place from argv[1]: for "rmmod -f a -- -b", a and -b end up at argv[1]
    // and argv[2], and names becomes 3.
    names = 1;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_end || arg[0] != '-') {
            argv[names++] = argv[i];
        } else if (strcmp(arg, "--force") == 0) {
            flags |= O_TRUNC;
        } else if (strcmp(arg, "--wait") == 0) {
            flags &= ~unsigned{O_NONBLOCK};
        } else if (strcmp(arg, "-") == 0 || strcmp(arg, "--") == 0) {
            options_end = true;
        } else {
            for (const char *p = arg + 1; *p; ++p) {
                if (*p == 'f')
                    flags |= O_TRUNC;
                else if (*p == 'w')
                    flags &= ~unsigned{O_NONBLOCK};
                else
                    return false;
            }
        }
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    // Both default bits are set before the scan so that -w or --wait can clear O_NONBLOCK, while
    // -f adds O_TRUNC.
    unsigned flags = O_NONBLOCK | O_EXCL;
    int names = 1;
    if (!scan_options(argc, argv, names, flags))
        return usage();
    int status = 0;
    for (int i = 1; i < names; ++i) {
        // A failed name does not stop the loop; the remaining names are still tried, and the
        // status only records that at least one failed.
        if (!running_as_root() || syscall(SYS_delete_module, argv[i], flags) != 0) {
            report_failure();
            status = 1;
        }
    }
    return status;
}
