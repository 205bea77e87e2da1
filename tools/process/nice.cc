// nice: runs a command with its nice value changed by an increment.
#include "common/errout.h"
#include "platform/exec.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

constexpr char usage_text[] = "usage: nice -increment utility [argument...]\n";
// The widest change of a nice value, from one end of -20..19 to beyond the
// other: glibc adds the increment to the value in int arithmetic, which
// wraps near the ends of an int, where musl clamps it to this first.
constexpr int32_t widest_increment = 40;

// An optional '-', an optional '+', then digits only; the value wraps in
// 32 bits instead of overflowing.
static int32_t parse_priority(const char *text)
{
    bool negative = *text == '-';
    if (negative)
        ++text;
    if (*text == '+')
        ++text;
    uint32_t value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') {
            (void)eputs("error: invalid priority.\n");
            exit(1);
        }
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int main(int argc, char **argv)
{
    if (argc < 3 || argv[1][0] != '-')
        usage_exit(usage_text);
    const char *increment_text = argv[1] + 1;
    int command = 2;
    if (strcmp(argv[1], "-n") == 0) {
        increment_text = argv[2];
        command = 3;
    }
    int32_t increment = parse_priority(increment_text);
    if (command >= argc)
        usage_exit(usage_text);
    if (increment > widest_increment)
        increment = widest_increment;
    else if (increment < -widest_increment)
        increment = -widest_increment;
    errno = 0;
    if (nice(increment) == -1 && errno != 0)
        (void)eputs("warning: nice failed.\n");
    plat_execvp(argv[command], argv + command);
    (void)eputs("error: couldn't execute ");
    (void)eputs(argv[command]);
    (void)eputs("\n");
    return 1;
}
