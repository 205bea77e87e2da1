// One meaning of TZ for every C library (see zone.h).
#include "platform/zone.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

enum class zone_kind { as_is, file_name, unreadable, add_rules };

// What a TZ text (or a zone file's footer) is, and for add_rules how it is
// completed: its first keep bytes followed by rules.
struct zone_reading {
    zone_kind kind;
    size_t keep;
    const char *rules;
};

// The rules glibc applies to a summer time without them, and the pieces of
// them that complete a text with one rule.
constexpr char default_rules[] = ",M3.2.0,M11.1.0";
// musl takes a longer TZ for UTC, where glibc reads it whole.
constexpr size_t longest_zone_text = PATH_MAX + 1;
// A zone file is a few kilobytes; one larger than this is no zone file.
constexpr size_t largest_zone_file = 1 << 20;
constexpr size_t tzif_header = 44;
// The offsets from UTC that a zone file may give (RFC 8536: -25 to +26
// hours, and never -2^31, which musl would negate).
constexpr int32_t least_file_offset = -89999;
constexpr int32_t most_file_offset = 93599;

// What plat_localtime names a time after: the rules text the library reads
// (TZ itself, or its rewritten form), or else a zone file's footer with the
// time from which the file's table hands over to it.
static const char *zone_rules;
static const char *file_footer;
static int64_t table_end;

static bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static bool starts_offset(char c)
{
    return c == '+' || c == '-' || is_digit(c);
}

static bool skip_char(const char *&p, char c)
{
    if (*p != c)
        return false;
    ++p;
    return true;
}

// Moves p past decimal digits of a value from least to most; false
// without a digit or for a value out of that range.
static bool skip_number(const char *&p, unsigned least, unsigned most)
{
    const char *start = p;
    unsigned value = 0;
    for (; is_digit(*p); ++p)
        if ((value = value * 10 + static_cast<unsigned>(*p - '0')) > most)
            return false;
    return p != start && value >= least;
}

// Moves p past a zone name: three letters or more, or "<", three letters,
// digits, '+' or '-' or more, and ">"; false for anything shorter.
static bool skip_name(const char *&p)
{
    const char *start = p;
    if (*p != '<') {
        while (is_letter(*p))
            ++p;
        return p - start >= 3;
    }
    for (++p; is_letter(*p) || starts_offset(*p); ++p) {
    }
    return skip_char(p, '>') && p - start >= 5;
}

// Moves p past [+-]hh[:mm[:ss]] with hours up to most_hours; false for a
// field missing after its ':' or beyond its range (glibc would cut it,
// musl take it as it stands).
static bool skip_clock(const char *&p, unsigned most_hours)
{
    p += *p == '+' || *p == '-';
    if (!skip_number(p, 0, most_hours))
        return false;
    for (int field = 1; field < 3 && skip_char(p, ':'); ++field)
        if (!skip_number(p, 0, 59))
            return false;
    return true;
}

static bool skip_offset(const char *&p)
{
    return skip_clock(p, 24);
}

// Moves p past a rule of a change of time: Mm.w.d (month 1-12, week 1-5,
// day 0-6), Jn (1-365) or n (0-365), then /time. glibc ignores a rule out
// of these ranges; musl computes with it, reading beyond its month table.
static bool skip_rule(const char *&p)
{
    bool day;
    if (skip_char(p, 'M'))
        day = skip_number(p, 1, 12) && skip_char(p, '.') && skip_number(p, 1, 5) && skip_char(p, '.') &&
              skip_number(p, 0, 6);
    else if (skip_char(p, 'J'))
        day = skip_number(p, 1, 365);
    else
        day = skip_number(p, 0, 365);
    return day && (!skip_char(p, '/') || skip_clock(p, 167));
}

// What tz is: zone rules (a name followed by an offset) that the libraries
// read alike, or that are unreadable, or that want rules; else the name of
// a zone file, which the library looks up.
static zone_reading classify(const char *tz)
{
    const char *p = tz;
    if (*p != '<')
        while (is_letter(*p))
            ++p;
    else
        while (*p && *p++ != '>') {
        }
    if (*tz == ':' || !starts_offset(*p))
        return {*tz ? zone_kind::file_name : zone_kind::unreadable, 0, nullptr};
    p = tz;
    if (!skip_name(p) || !skip_offset(p))
        return {zone_kind::unreadable, 0, nullptr};
    if (*p == '\0')
        return {strlen(tz) <= longest_zone_text ? zone_kind::as_is : zone_kind::unreadable, 0, nullptr};
    // After the standard time only a summer time may follow: glibc takes
    // anything else for a summer time at UTC without a name, musl ignores it.
    if (!skip_name(p) || (starts_offset(*p) && !skip_offset(p)))
        return {zone_kind::unreadable, 0, nullptr};
    size_t before_rules = static_cast<size_t>(p - tz);
    zone_reading reading = {zone_kind::add_rules, before_rules, default_rules};
    if (skip_char(p, ',') && skip_rule(p)) {
        if (*p == '\0')
            reading = {zone_kind::add_rules, strlen(tz), default_rules + 7};
        else if (p[0] == ',' && p[1] == '\0')
            reading = {zone_kind::add_rules, strlen(tz), default_rules + 8};
        else if (skip_char(p, ',') && skip_rule(p) && *p == '\0')
            reading = {zone_kind::as_is, 0, nullptr};
    }
    size_t length = reading.kind == zone_kind::as_is ? strlen(tz) : reading.keep + strlen(reading.rules);
    if (length > longest_zone_text)
        reading.kind = zone_kind::unreadable;
    return reading;
}

static uint32_t read32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

static int64_t read64(const unsigned char *p)
{
    return static_cast<int64_t>(static_cast<uint64_t>(read32(p)) << 32 | read32(p + 4));
}

// The counts of a zone file's header.
struct tzif_counts {
    uint64_t isut, isstd, leap, time, type, chars;
};

// The counts of the header at p, which holds its 44 bytes; false without
// the magic.
static bool read_header(const unsigned char *p, tzif_counts &c)
{
    if (memcmp(p, "TZif", 4) != 0)
        return false;
    c = {read32(p + 20), read32(p + 24), read32(p + 28), read32(p + 32), read32(p + 36), read32(p + 40)};
    return true;
}

// The bytes of the data after a header, with times of time_size bytes.
static uint64_t data_size(const tzif_counts &c, uint64_t time_size)
{
    return c.time * (time_size + 1) + c.type * 6 + c.chars + c.leap * (time_size + 4) + c.isstd + c.isut;
}

// Whether the data of 64-bit times at b holds together: at least one type
// and one name byte, times in ascending order, every type index below the
// type count, every offset in range, every name inside the names and ended.
// last is the time of the last change, when there is one.
static bool data_holds_together(const unsigned char *b, const tzif_counts &c, int64_t &last)
{
    if (c.type == 0 || c.chars == 0 || (c.isstd && c.isstd != c.type) || (c.isut && c.isut != c.type))
        return false;
    const unsigned char *indices = b + 8 * c.time;
    const unsigned char *types = indices + c.time;
    const unsigned char *names = types + 6 * c.type;
    for (uint64_t i = 0; i < c.time; ++i) {
        int64_t t = read64(b + 8 * i);
        if ((i > 0 && t <= last) || indices[i] >= c.type)
            return false;
        last = t;
    }
    for (uint64_t i = 0; i < c.type; ++i) {
        const unsigned char *type = types + 6 * i;
        int32_t offset = static_cast<int32_t>(read32(type));
        if (offset < least_file_offset || offset > most_file_offset || type[4] > 1 || type[5] >= c.chars)
            return false;
    }
    return names[c.chars - 1] == '\0';
}

// A zone file as the check found it.
enum class file_verdict { missing, broken, whole };

// Checks the zone file bytes (size of them, the last writable) the way
// the libraries read them: a header of version 2 or later (musl takes
// version 1's "\0" for a later one and reads past the end), the 32-bit data
// that both skip, a second header with its 64-bit data, and the footer, a
// line between two newlines. A footer that both read alike (or no footer
// text) leaves the file whole; footer is then null or the footer's text,
// when the file has changes before it (last the time of the last).
static file_verdict check_zone_bytes(unsigned char *bytes, size_t size, const char *&footer, int64_t &last)
{
    footer = nullptr;
    tzif_counts c;
    if (size < tzif_header || !read_header(bytes, c) || bytes[4] < '2')
        return file_verdict::broken;
    if (data_size(c, 4) > size - tzif_header)
        return file_verdict::broken;
    size_t second = tzif_header + static_cast<size_t>(data_size(c, 4));
    if (size - second < tzif_header || !read_header(bytes + second, c))
        return file_verdict::broken;
    size_t data = second + tzif_header;
    if (data_size(c, 8) > size - data)
        return file_verdict::broken;
    size_t end = data + static_cast<size_t>(data_size(c, 8));
    if (!data_holds_together(bytes + data, c, last))
        return file_verdict::broken;
    // The footer: musl looks for it from the file's last newline back to
    // the one before, which must be where the data ends.
    if (size - end < 2 || bytes[end] != '\n' || bytes[size - 1] != '\n')
        return file_verdict::broken;
    for (size_t i = end + 1; i < size - 1; ++i)
        if (bytes[i] == '\n' || bytes[i] == '\0')
            return file_verdict::broken;
    bytes[size - 1] = '\0';
    const char *text = reinterpret_cast<const char *>(bytes + end + 1);
    // Without changes neither library turns to the footer.
    if (c.time == 0 || *text == '\0')
        return file_verdict::whole;
    zone_kind kind = classify(text).kind;
    if (kind == zone_kind::unreadable || kind == zone_kind::file_name)
        return file_verdict::broken;
    footer = text;
    return file_verdict::whole;
}

// Opens a regular file for the check; -1 when there is none by that name.
// Never waits, as for a FIFO.
static int open_regular(const char *path, bool &not_regular)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        not_regular = true;
        (void)close(fd); // only read
        return -1;
    }
    return fd;
}

// path = dir, then '/' when with_slash, then name, when it fits.
static bool join_path(char (&path)[PATH_MAX], const char *dir, bool with_slash, const char *name)
{
    size_t a = strlen(dir), b = strlen(name);
    if (a + with_slash + b + 1 > sizeof path)
        return false;
    memcpy(path, dir, a);
    path[a] = '/';
    memcpy(path + a + with_slash, name, b + 1);
    return true;
}

// The zone file that the C library reads for name (TZ without its ':'),
// opened; -1 for none.
static int open_zone_file(const char *name, bool &not_regular)
{
    char path[PATH_MAX];
#ifdef __GLIBC__
    if (*name == '/')
        return open_regular(name, not_regular);
    const char *dir = getenv("TZDIR");
    if (!dir || !*dir)
        dir = "/usr/share/zoneinfo";
    if (!join_path(path, dir, true, name))
        return -1;
    return open_regular(path, not_regular);
#else
    if (*name == '/' || *name == '.')
        return open_regular(name, not_regular);
    if (strlen(name) > NAME_MAX || strchr(name, '.'))
        return -1;
    // musl skips a name that is not a regular file and looks in the next
    // folder.
    static constexpr const char *folders[] = {"/usr/share/zoneinfo/", "/share/zoneinfo/", "/etc/zoneinfo/"};
    bool skipped = false;
    for (const char *dir : folders) {
        int fd = join_path(path, dir, false, name) ? open_regular(path, skipped) : -1;
        if (fd >= 0)
            return fd;
    }
    return -1;
#endif
}

// Reads and checks the zone file that the library would read for name.
static file_verdict check_zone_file(const char *name, const char *&footer, int64_t &last)
{
    footer = nullptr;
    bool not_regular = false;
    int fd = open_zone_file(name, not_regular);
    if (fd < 0)
        return not_regular ? file_verdict::broken : file_verdict::missing;
    struct stat st;
    file_verdict verdict = file_verdict::broken;
    if (fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= largest_zone_file) {
        size_t size = static_cast<size_t>(st.st_size);
        void *map = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
        if (map != MAP_FAILED) {
            unsigned char *bytes = static_cast<unsigned char *>(map);
            size_t got = 0;
            ssize_t n;
            while (got < size && (n = read(fd, bytes + got, size - got)) > 0)
                got += static_cast<size_t>(n);
            verdict = check_zone_bytes(bytes, got, footer, last);
            if (footer) {
                // Kept for the names of the times after the table.
                size_t length = strlen(footer) + 1;
                char *copy = static_cast<char *>(malloc(length));
                footer = copy ? static_cast<const char *>(memcpy(copy, footer, length)) : nullptr;
                if (!copy)
                    verdict = file_verdict::broken;
            }
            (void)munmap(map, size); // only read
        }
    }
    (void)close(fd); // only read
    return verdict;
}

#ifdef __GLIBC__
// Whether glibc, finding no zone file by the name tz, fell back to UTC:
// it then names the time after the text's first name, or leaves it
// without one, where a zone file gives a name of its own.
static bool fell_back(const char *tz)
{
    tzset();
    const char *name = tzname[0];
    if (daylight || timezone || strcmp(name, "UTC") == 0 || strcmp(name, "GMT") == 0)
        return false;
    const char *start = tz + (*tz == ':');
    const char *p = start;
    size_t n = 0;
    if (skip_name(p)) {
        start += *start == '<';
        n = static_cast<size_t>(p - start) - (p[-1] == '>');
    }
    return strlen(name) == n && strncmp(name, start, n) == 0;
}
#else
// Whether musl reads the name tz as zone rules of UTC or GMT, looking for
// no file: a name of exactly those letters, with nothing or no letter after.
static bool names_utc(const char *tz)
{
    return (strncmp(tz, "UTC", 3) == 0 || strncmp(tz, "GMT", 3) == 0) && !is_letter(tz[3]);
}
#endif

// Puts entry (TZ=...) in place of TZ's entry of the environment, or after
// its last entry. Not through setenv or putenv, which would bring the
// library's whole allocator into tools that have none.
static void set_tz(const char *entry)
{
    size_t n = 0;
    for (; environ && environ[n]; ++n) {
        if (strncmp(environ[n], "TZ=", 3) == 0) {
            environ[n] = const_cast<char *>(entry);
            return;
        }
    }
    char **grown = static_cast<char **>(malloc((n + 2) * sizeof *grown));
    if (!grown)
        return; // the library keeps the zone it reads
    if (n > 0)
        memcpy(grown, environ, n * sizeof *grown);
    grown[n] = const_cast<char *>(entry);
    grown[n + 1] = nullptr;
    environ = grown;
}

// TZ=, the first keep bytes of text, and rules, as the environment's
// entry; null when there is no memory for it.
static const char *rules_entry(const char *text, size_t keep, const char *rules)
{
    size_t b = strlen(rules);
    char *entry = static_cast<char *>(malloc(3 + keep + b + 1));
    if (!entry)
        return nullptr;
    memcpy(entry, "TZ=", 3);
    memcpy(entry + 3, text, keep);
    memcpy(entry + 3 + keep, rules, b + 1);
    return entry;
}

void plat_tzset()
{
    const char *tz = getenv("TZ");
    // Without TZ both libraries read this file.
    const char *name = tz ? tz : "/etc/localtime";
    zone_reading reading = tz ? classify(tz) : zone_reading{zone_kind::file_name, 0, nullptr};
    const char *entry = nullptr;
    if (reading.kind == zone_kind::file_name) {
        const char *footer = nullptr;
        int64_t last = 0;
        file_verdict verdict = file_verdict::missing;
#ifndef __GLIBC__
        if (!names_utc(name))
#endif
            verdict = check_zone_file(name + (*name == ':'), footer, last);
        if (verdict == file_verdict::broken)
            reading.kind = zone_kind::unreadable;
#ifdef __GLIBC__
        else if (tz && fell_back(tz))
            reading.kind = zone_kind::unreadable;
#endif
        else if (footer) {
            zone_reading rules = classify(footer);
            if (rules.kind == zone_kind::add_rules) {
                // A summer time without rules (or with rules neither
                // reads) after the table: glibc then reads a rules file
                // once and keeps it in place of the table for every later
                // time, musl keeps the summer time for ever. The zone is
                // the footer with the default rules, for every time.
                entry = rules_entry(footer, rules.keep, rules.rules);
                reading.kind = entry ? zone_kind::add_rules : zone_kind::unreadable;
            } else {
                file_footer = footer;
                table_end = last;
            }
        }
    } else if (reading.kind == zone_kind::add_rules) {
        entry = rules_entry(tz, reading.keep, reading.rules);
        if (!entry)
            reading.kind = zone_kind::as_is; // the zone as the library reads it
    }
    if (reading.kind == zone_kind::unreadable)
        entry = "TZ=UTC0";
    if (entry) {
        set_tz(entry);
        zone_rules = entry + 3;
    } else if (reading.kind == zone_kind::as_is && tz) {
        zone_rules = tz;
    }
    tzset();
}

// Where a name of zone rules starts and how long it is, without its '<'
// and '>'; moves p past it.
static size_t name_at(const char *&p, const char *&start)
{
    start = p + (*p == '<');
    const char *from = p;
    if (!skip_name(p))
        return 0;
    return static_cast<size_t>(p - from) - (*from == '<' ? 2 : 0);
}

// The standard or summer time's name in zone rules, whole, as a string of
// its own; null when there is no memory for it.
static const char *rules_name(const char *rules, bool summer)
{
    const char *p = rules;
    const char *start;
    size_t n = name_at(p, start);
    if (summer) {
        const char *summer_start;
        size_t summer_n = skip_offset(p) ? name_at(p, summer_start) : 0;
        if (summer_n) {
            start = summer_start;
            n = summer_n;
        }
    }
    char *name = static_cast<char *>(malloc(n + 1));
    if (name) {
        memcpy(name, start, n);
        name[n] = '\0';
    }
    return name;
}

struct tm *plat_localtime(const time_t *t)
{
    struct tm *when = localtime(t);
    const char *rules = zone_rules;
    if (!rules && file_footer && *t >= table_end)
        rules = file_footer;
    if (!when || !rules)
        return when;
    // One name of each kind, taken from the rules once.
    static const char *names[2];
    static const char *names_of;
    if (names_of != rules) {
        names[0] = names[1] = nullptr;
        names_of = rules;
    }
    bool summer = when->tm_isdst > 0;
    if (!names[summer])
        names[summer] = rules_name(rules, summer);
    if (names[summer])
        when->tm_zone = names[summer];
    return when;
}
