// time: runs a command and prints its user, system and elapsed times.
#include "common/errout.h"
#include "common/numtext.h"
#include "platform/exec.h"
#include "common/output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a command in a forked child, waits for it, then prints the child's user and system CPU
// times in hundredths of a second and the wall-clock time in thousandths. The start time is taken
// before the argument check and the fork, and the end time after waitpid returns. The CPU times
// come from getrusage over waited-for children, so the child must be reaped before they are read.
constexpr char prefix[] = "time: ";
constexpr char usage_text[] = "time: usage: time command [args...]\n";

constexpr errno_text time_errors[] = {
    {ENOENT, "No such file or directory"}, {EIO, "I/O error"}, {ENOMEM, "Out of memory"},
    {EACCES, "Permission denied"}, {EFAULT, "Broken executable"}, {ENOTDIR, "Not a directory"},
    {23, "Too many open files"}, {ELOOP, "Too many symbolic links"},
};

[[noreturn]] static void die_errno(const char *what)
{
    report_errno_line(prefix, what, time_errors);
    exit(1);
}

// Seconds, '.', and the fraction in hundredths (digits 2) or thousandths
// (digits 3), truncated and zero-padded; not terminated.
static size_t format_seconds(char *buf, uint64_t seconds, uint64_t micro, int digits)
{
    size_t n = static_cast<size_t>(utoa_dec(buf, seconds));
    buf[n++] = '.';
    // Truncates rather than rounds: micro 123456 gives 12 with digits 2 and 123 with digits 3.
    uint64_t fraction = digits == 2 ? micro / 10000 : micro / 1000;
    // Fills the digits from the last one backwards, so fraction 5 with digits 3 is written as
    // "005".
    for (int i = digits - 1; i >= 0; --i) {
        buf[n + static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return n + static_cast<size_t>(digits);
}

static bool put_seconds(uint64_t seconds, uint64_t micro, int digits, const char *after)
{
    char buf[32];
    // 32 bytes hold the at most 20 digits of a uint64_t, the dot and three fraction digits.
    return write_out(buf, format_seconds(buf, seconds, micro, digits)) && write_out(after);
}

static bool print_times(const char *command, const timeval &start, const timeval &end,
                        const rusage &usage)
{
    int64_t seconds = end.tv_sec - start.tv_sec;
    int64_t micro = end.tv_usec - start.tv_usec;
    // Borrows a second: start 10.900000 and end 12.100000 give 2 s and -800000 µs, corrected to 1
    // s and 200000 µs, printed as "1.200".
    if (end.tv_usec < start.tv_usec) {
        seconds -= 1;
        micro += 1000000;
    }
    return write_out(command) && write_out(" ") &&
           put_seconds(static_cast<uint64_t>(usage.ru_utime.tv_sec),
                       static_cast<uint64_t>(usage.ru_utime.tv_usec), 2, "s user ") &&
           put_seconds(static_cast<uint64_t>(usage.ru_stime.tv_sec),
                       static_cast<uint64_t>(usage.ru_stime.tv_usec), 2, "s system ") &&
           put_seconds(static_cast<uint64_t>(seconds), static_cast<uint64_t>(micro), 3,
                       "s total\n");
}

int main(int argc, char **argv)
{
    timeval start, end;
    if (gettimeofday(&start, nullptr) != 0)
        die_errno("gettimeofday");
    if (argc < 2) {
        (void)eputs(usage_text);
        return 0;
    }
    pid_t child = plat_fork();
    if (child < 0)
        die_errno("fork");
    if (child == 0) {
        plat_execvp(argv[1], argv + 1);
        // Reached only if the exec returns; the child reports errno and exits with status 1.
        die_errno("execvp");
    }
    int status;
    if (waitpid(child, &status, 0) < 0)
        die_errno("waitpid");
    rusage usage;
    if (gettimeofday(&end, nullptr) != 0)
        die_errno("gettimeofday");
    // RUSAGE_CHILDREN counts only reaped children, which is why this call follows waitpid.
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0)
        die_errno("getrusage");
    if (!print_times(argv[1], start, end, usage))
        return report_stdout_error("time");
    return 0;
}
