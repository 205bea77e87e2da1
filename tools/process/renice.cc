// renice: sets the nice value of processes and prints their old and new values.
#include "common/errout.h"
#include "common/numtext.h"
#include "common/output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>

constexpr char prefix[] = "renice: ";
constexpr char usage_text[] = "renice <nice_value> <pid> [<pid> ...]\n";

// A '-' for a negative value, then the digits of its magnitude; only
// counts when buf is null.
static int64_t itoa_dec(char *buf, int64_t value)
{
    if (value >= 0)
        return utoa_dec(buf, static_cast<uint64_t>(value));
    if (buf)
        *buf++ = '-';
    return 1 + utoa_dec(buf, 0 - static_cast<uint64_t>(value));
}

static bool put_number(int64_t value)
{
    char buf[21];
    return write_out(buf, static_cast<size_t>(itoa_dec(buf, value)));
}

// The new value, limited to -20 to 20 before it is narrowed, so that a
// number beyond 32 bits can't come out as another value.
static int32_t read_value(const char *text)
{
    long value = strtol(text, nullptr, 10);
    return static_cast<int32_t>(value > 20 ? 20 : value < -20 ? -20 : value);
}

// A process id; false for one that does not fit 32 bits, which would
// otherwise name another process (4294967297 is process 1).
static bool read_pid(const char *text, int32_t &pid)
{
    errno = 0;
    long value = strtol(text, nullptr, 10);
    if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN)
        return false;
    pid = static_cast<int32_t>(value);
    return true;
}

// Sets one process's value and prints the line for it; false when the
// line could not be written.
static bool renice_one(int32_t pid, int32_t value, bool &failed)
{
    int old = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(pid), value) != 0) {
        failed = true;
        return write_out("ERROR: setpriority failed for: ") && put_number(pid) &&
               write_out("\n");
    }
    return put_number(pid) && write_out(": old priority ") && put_number(old) &&
           write_out(", new priority ") && put_number(value) && write_out("\n");
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        (void)eputs(usage_text);
        return 2;
    }
    int32_t value = read_value(argv[1]);
    bool failed = false;
    int lost = 0; // the error of the first line that could not be written
    for (int i = 2; i < argc; ++i) {
        int32_t pid;
        if (!read_pid(argv[i], pid)) {
            (void)report(prefix, argv[i], "process id out of range");
            failed = true;
            continue;
        }
        if (!renice_one(pid, value, failed) && lost == 0)
            lost = errno;
    }
    if (lost != 0) {
        errno = lost;
        return report_stdout_error("renice");
    }
    return failed ? 1 : 0;
}
