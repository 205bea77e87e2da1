// touch: creates files and sets their access and modification times.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "platform/zone.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

static constexpr char prefix[] = "touch: ";
static constexpr char usage_text[] =
    "touch [-a|-m] [-c] [-r <file>|-t <[[CC]YY]MMDDhhmm[.ss]>] [--] FILE...";

[[noreturn]] static void usage()
{
    usage_exit(usage_text);
}

[[noreturn]] static void bad_stamp()
{
    die("touch: illegal timestamp");
}

// Reads the last two characters of text as a number and cuts them off.
static int take_pair(char *text, size_t &len)
{
    len -= 2;
    int value = atoi_sat(text + len);
    text[len] = '\0';
    return value;
}

// [[CC]YY]MMDDhhmm[.ss], taken as UTC; the text is cut up in place.
static time_t parse_stamp(char *text)
{
    struct tm tm = {};
    char *dot = strchr(text, '.');
    size_t len = dot ? static_cast<size_t>(dot - text) : strlen(text);
    if (len < 8)
        bad_stamp();
    if (dot) {
        tm.tm_sec = atoi_sat(dot + 1);
        if (tm.tm_sec > 59)
            bad_stamp();
        *dot = '\0';
    }
    tm.tm_min = take_pair(text, len);
    if (tm.tm_min > 59)
        bad_stamp();
    tm.tm_hour = take_pair(text, len);
    if (tm.tm_hour > 23)
        bad_stamp();
    tm.tm_mday = take_pair(text, len);
    if (tm.tm_mday == 0 || tm.tm_mday > 31)
        bad_stamp();
    int month = take_pair(text, len);
    if (month == 0 || month > 12)
        bad_stamp();
    tm.tm_mon = month - 1;
    if (len == 0) {
        time_t now = time(nullptr);
        struct tm local;
        if (!plat_localtime_r(&now, &local))
            bad_stamp();
        tm.tm_year = local.tm_year;
    } else if (len == 2) {
        int yy = atoi_sat(text);
        tm.tm_year = yy <= 69 ? 100 + yy : yy;
    } else if (len == 4) {
        tm.tm_year = atoi_sat(text) - 1900;
    } else {
        bad_stamp();
    }
    // Standard time all year, so that a stamp means the same instant in
    // summer as in winter.
    tm.tm_isdst = 0;
    time_t t = plat_mktime(&tm);
    if (t == static_cast<time_t>(-1))
        bad_stamp();
    return t - timezone;
}

// The value of -r or -t: the rest of the word, else the next argument.
static char *option_value(char *word, int argc, char **argv, int &i)
{
    if (word[2])
        return word + 2;
    if (i + 1 >= argc)
        usage();
    return argv[++i];
}

// The error line for path.  When the open that would have created the file
// failed and the file is still missing, the open's error says why.
static void report_file(const char *path, int open_errno)
{
    if (errno == ENOENT && open_errno != 0)
        errno = open_errno;
    warn_errno(prefix, path);
}

static void touch_file(const char *path, bool create, bool use_now, bool keep_atime,
                       bool keep_mtime, time_t atime_value, time_t mtime_value)
{
    int open_errno = 0;
    if (create) {
        int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_LARGEFILE, 0666);
        // A file that can't be opened may still take the new times (a
        // directory, a file the caller owns but may not write): the time
        // change below reports what is wrong.
        if (fd >= 0)
            close_input(fd); // nothing was written through it
        else
            open_errno = errno;
    }
    if (use_now) {
        if (utime(path, nullptr) != 0)
            report_file(path, open_errno);
        return;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        report_file(path, open_errno);
        return;
    }
    struct utimbuf times;
    times.actime = keep_atime ? st.st_atime : atime_value;
    times.modtime = keep_mtime ? st.st_mtime : mtime_value;
    if (utime(path, &times) != 0)
        report_file(path, open_errno);
}

int main(int argc, char **argv)
{
    plat_tzset();
    int access_count = 0;
    int modify_count = 0;
    bool create = true;
    bool time_given = false;
    time_t atime_value = 0;
    time_t mtime_value = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        char *word = argv[i];
        switch (word[1]) {
        case 'a': ++access_count; break;
        case 'm': ++modify_count; break;
        case 'c': create = false; break;
        case 'r': {
            if (time_given)
                usage();
            const char *ref = option_value(word, argc, argv, i);
            struct stat st;
            if (stat(ref, &st) != 0) {
                warn_errno(prefix, ref);
                exit(1);
            }
            atime_value = st.st_atime;
            mtime_value = st.st_mtime;
            time_given = true;
            break;
        }
        case 't':
            if (time_given)
                usage();
            atime_value = mtime_value = parse_stamp(option_value(word, argc, argv, i));
            time_given = true;
            break;
        case '-':
            if (word[2])
                usage();
            break;
        default:
            usage();
        }
        if (word[1] == '-') {
            ++i;
            break;
        }
    }
    if (i >= argc || (access_count && modify_count))
        usage();
    bool use_now = false;
    if (!time_given) {
        if (access_count || modify_count)
            atime_value = mtime_value = time(nullptr);
        else
            use_now = true;
    }
    for (; i < argc; ++i)
        touch_file(argv[i], create, use_now, modify_count > 0, access_count > 0, atime_value,
                   mtime_value);
    return 0;
}
