// date: prints the current time through a strftime format, in local time or UTC.
#include "common/errout.h"
#include "common/output.h"
#include "platform/strftime.h"
#include "platform/zone.h"

#include <ctime>

constexpr char prefix[] = "date: ";
constexpr char default_format[] = "%a %b %d %H:%M:%S %Z %Y";

int main(int argc, char **argv)
{
    plat_tzset();
    time_t now = time(nullptr);
    const char *format = default_format;
    bool utc = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '+')
            format = argv[i] + 1;
        else if (argv[i][0] == '-')
            utc = true;
    }
    struct tm *when = utc ? plat_gmtime(&now) : plat_localtime(&now);
    if (!when) {
        (void)report(prefix, nullptr, "can't convert the time");
        return 1;
    }
    char text[201];
    size_t n = plat_strftime(text, sizeof text, format, when);
    if (!write_out(text, n) || !write_out("\n", 1))
        return report_stdout_error("date");
    // strftime gives 0 also for a text that does not fit; only an empty
    // format has an empty text.
    if (n == 0 && format[0] != '\0') {
        (void)report(prefix, nullptr, "formatted text too long");
        return 1;
    }
    return 0;
}
