// sleep: pauses for a number of seconds, minutes, hours or days, or until a local clock time.
#include "platform/zone.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/time.h>
#include <unistd.h>

constexpr std::string_view too_few =
    "sleep: too few arguments\nTry 'sleep --help' for more information.\n";
constexpr std::string_view illegal_head = "sleep: illegal argument '";
constexpr std::string_view illegal_tail = "'\nTry 'sleep --help' for more information.\n";
constexpr std::string_view range_head = "sleep: time out of range '";
constexpr std::string_view range_tail = "'\n";
constexpr std::string_view clock_failed = "sleep: can't read the clock\n";
constexpr std::string_view help_text =
    "Usage:\tsleep [OPTION]\n"
    "\tsleep NUMBER[SUFFIX]\n"
    "\tsleep NUMBER.NUMBER\n"
    "\tsleep HOUR:MIN:SEC\n"
    "\tsleep :MIN:SEC\n"
    "\n"
    "Pause for NUMBER seconds or until HOUR:MIN:SEC\n"
    "SUFFIX may be s to keep seconds, m for minutes, h for hours or d for days.\n"
    "\n"
    "  --help\tdisplay this help and exit\n"
    "  --version\toutput version information and exit\n"
    "\n"
    "Report bugs to the qortools maintainers.\n";
constexpr std::string_view version_text =
    "sleep 3.0 (Tessrow)\n"
    "Written by the qortools maintainers.\n";

constexpr int64_t day = 86400;

static void put_err(std::string_view text)
{
    (void)write(2, text.data(), text.size()); // nothing to do when standard error fails
}

static int complain(std::string_view head, const char *arg, std::string_view tail)
{
    put_err(head);
    put_err(arg);
    put_err(tail);
    return 1;
}

// The arithmetic of the waits: a sum or product that does not fit makes
// the whole time out of range, as a wrap would wait less than was asked.
// The hours and minutes of the clock form are counted in 32 bits.
static bool add(int64_t a, int64_t b, int64_t &sum)
{
    return !__builtin_add_overflow(a, b, &sum);
}

static bool times32(uint64_t v, int32_t factor, int32_t &product)
{
    return v <= INT32_MAX && !__builtin_mul_overflow(static_cast<int32_t>(v), factor, &product);
}

// The decimal digits at s; s is left after them. A number beyond 64 bits
// stays at the largest, which no wait takes.
static uint64_t scan_digits(const char *&s)
{
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(*s - '0'), &v))
            v = UINT64_MAX;
    return v;
}

// The seconds of the local day at t, from the local time itself (glibc's
// gmtime leaves out the leap seconds of a zone that has them, as its
// localtime does, so no offset from it is taken); UTC's where there is no
// local time.
static int64_t local_second_of_day(int64_t t)
{
    time_t when = static_cast<time_t>(t);
    struct tm local;
    if (plat_localtime_r(&when, &local))
        return (local.tm_hour * int64_t{3600} + local.tm_min * 60 + local.tm_sec) % day;
    int64_t d = t % day;
    return d < 0 ? d + day : d;
}

enum class clock_result { ok, no_clock, out_of_range };

// The wait until one nanosecond before the target second: H:M:S of the day
// (with_hour), or M:S past the next full hour.
static clock_result clock_wait(bool with_hour, uint64_t hours, uint64_t minutes, uint64_t seconds,
                               struct timespec &wait)
{
    struct timeval now;
    if (gettimeofday(&now, nullptr) != 0)
        return clock_result::no_clock;
    int64_t t = now.tv_sec;
    int64_t d = local_second_of_day(t);
    int32_t h = 0, m = 0;
    if (!times32(minutes, 60, m) || (with_hour && !times32(hours, 3600, h)) ||
        __builtin_add_overflow(h, m, &h) || seconds > INT64_MAX)
        return clock_result::out_of_range;
    int64_t w;
    if (!add(h, static_cast<int64_t>(seconds), w))
        return clock_result::out_of_range;
    if (with_hour) {
        w -= 1; // w is at least 0
    } else {
        // w is M:S; the first second at or after d that lies one second
        // before such a time past a full hour. from - w + 7200 is positive.
        int64_t low = w - 3601;
        int64_t from = d > low ? d : low;
        if (!add((from - w + 7200) / 3600 * 3600, low, w))
            return clock_result::out_of_range;
    }
    if (w < d)
        w += day;
    wait.tv_sec = static_cast<time_t>(w - d);
    wait.tv_nsec = 999999999 - static_cast<long>(now.tv_usec) * 1000;
    return clock_result::ok;
}

// N[smhd], N.FRACTION; false for an illegal argument.  A clock form is left
// to the caller through is_clock and hours.
static bool number_wait(const char *s, struct timespec &wait, bool &is_clock, uint64_t &hours,
                        const char *&rest)
{
    uint64_t n = scan_digits(s);
    uint64_t factor = 1;
    wait.tv_nsec = 0;
    switch (*s) {
    case '\0': case 's': case 'S': break;
    case 'm': case 'M': factor = 60; break;
    case 'h': case 'H': factor = 3600; break;
    case 'd': case 'D': factor = 86400; break;
    case '.': {
        long scale = 100000000;
        for (++s; *s >= '0' && *s <= '9'; ++s) {
            wait.tv_nsec += (*s - '0') * scale;
            scale /= 10;
        }
        break;
    }
    case ':':
        is_clock = true;
        hours = n;
        rest = s;
        return true;
    default:
        return false;
    }
    // A time beyond the system's own range leaves tv_sec negative, which
    // nanosleep refuses.
    uint64_t total;
    wait.tv_sec = __builtin_mul_overflow(n, factor, &total) || total > INT64_MAX
                      ? -1
                      : static_cast<time_t>(total);
    return true;
}

// The clock fields after the hour: ":M", ":M:S"; false when something other
// than the end or a second ':' follows the minutes.
static bool clock_fields(const char *s, uint64_t &minutes, uint64_t &seconds)
{
    ++s; // the first ':'
    minutes = scan_digits(s);
    seconds = 0;
    if (*s == '\0')
        return true;
    if (*s != ':')
        return false;
    ++s;
    seconds = scan_digits(s);
    return true;
}

// Sleeps, continuing with the remaining time after an interruption; any
// other refusal (a time the system can't take) ends the run.
static int pause_for(struct timespec wait, const char *arg)
{
    while (nanosleep(&wait, &wait) != 0) {
        if (errno != EINTR)
            return complain(range_head, arg, range_tail);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        put_err(too_few);
        return 1;
    }
    const char *arg = argv[1];
    struct timespec wait {};
    bool is_clock = false;
    uint64_t hours = 0;
    const char *clock_text = arg;
    if (arg[0] == '-') {
        if (strcmp(arg, "--help") == 0) {
            put_err(help_text);
            return 1;
        }
        if (strcmp(arg, "--version") == 0) {
            put_err(version_text);
            return 1;
        }
        return complain(illegal_head, arg, illegal_tail);
    }
    if (arg[0] == ':') {
        is_clock = true;
    } else if (arg[0] < '0' || arg[0] > '9' ||
               !number_wait(arg, wait, is_clock, hours, clock_text)) {
        return complain(illegal_head, arg, illegal_tail);
    }
    if (is_clock) {
        uint64_t minutes, seconds;
        if (!clock_fields(clock_text, minutes, seconds))
            return complain(illegal_head, arg, illegal_tail);
        plat_tzset();
        clock_result r = clock_wait(arg[0] != ':', hours, minutes, seconds, wait);
        if (r == clock_result::no_clock) {
            put_err(clock_failed);
            return 1;
        }
        if (r == clock_result::out_of_range)
            return complain(range_head, arg, range_tail);
    }
    return pause_for(wait, arg);
}
