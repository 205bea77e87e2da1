// One meaning of TZ for every C library (see zone.h).
#include "platform/zone.h"

#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "common/strings.h"
#include "platform/zone_data.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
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
// The entry that names a zone file in memory, which is no rules text.
static char memory_entry[3 + sizeof(fd_link::path)] = "TZ=";
static int memory_fd = -1; // the file in memory memory_entry names
static int64_t table_end;
#ifndef __GLIBC__
// The leap-second table of the zone file handed to the library (12-byte
// records: a 64-bit time, then the correction from it on), which glibc
// counts and musl leaves out.
static const unsigned char *leap_records;
static uint64_t leap_records_n;
#endif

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
    static constexpr unsigned char week_fields[][2] = {{1, 12}, {1, 5}, {0, 6}};
    if (skip_char(p, 'M')) {
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !skip_char(p, '.')) || !skip_number(p, week_fields[i][0], week_fields[i][1]))
                return false;
    } else {
        unsigned least = skip_char(p, 'J'); // Jn counts from 1, n from 0
        if (!skip_number(p, least, 365))
            return false;
    }
    return !skip_char(p, '/') || skip_clock(p, 167);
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

// The counts of a zone file's header, in its order.
enum tzif_count { isut_count, isstd_count, leap_count, time_count, type_count, char_count, count_kinds };

// The counts of the header at p, which holds its 44 bytes, and the size of
// the data after it, with times of time_size bytes; false without the magic.
static bool read_header(const unsigned char *p, uint64_t (&c)[count_kinds], uint64_t time_size, uint64_t &size)
{
    const uint64_t record_size[count_kinds] = {1, 1, time_size + 4, time_size + 1, 6, 1};
    size = 0;
    for (int i = 0; i < count_kinds; ++i)
        size += (c[i] = read32(p + 20 + 4 * i)) * record_size[i];
    return memcmp(p, "TZif", 4) == 0;
}

// Whether the data of 64-bit times at b holds together: at least one type
// and one name byte, times in ascending order, every type index below the
// type count, every offset in range, every name inside the names and ended.
// last is the time of the last change, when there is one.
static bool data_holds_together(const unsigned char *b, const uint64_t (&c)[count_kinds], int64_t &last)
{
    uint64_t types_n = c[type_count], chars = c[char_count];
    if (!types_n || !chars || (c[isstd_count] && c[isstd_count] != types_n) ||
        (c[isut_count] && c[isut_count] != types_n))
        return false;
    const unsigned char *indices = b + 8 * c[time_count];
    const unsigned char *types = indices + c[time_count];
    for (uint64_t i = 0; i < c[time_count]; ++i) {
        int64_t t = static_cast<int64_t>(static_cast<uint64_t>(read32(b + 8 * i)) << 32 | read32(b + 8 * i + 4));
        if ((i > 0 && t <= last) || indices[i] >= types_n)
            return false;
        last = t;
    }
    for (const unsigned char *type = types; type < types + 6 * types_n; type += 6) {
        int32_t offset = static_cast<int32_t>(read32(type));
        if (offset < least_file_offset || offset > most_file_offset || type[4] > 1 || type[5] >= chars)
            return false;
    }
    return types[6 * types_n + chars - 1] == '\0';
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

// Room after a zone file's bytes for the footer that check_zone_bytes
// may give it.
constexpr size_t footer_room = 32;
constexpr size_t longest_footer_name = 16;

// Writes the type at type (with the names at names) as zone rules to out,
// "<name>" and the offset; returns their length, 0 for a name that the
// rules can't hold.
static size_t last_type_rules(const unsigned char *type, const unsigned char *names, unsigned char *out)
{
    const char *name = reinterpret_cast<const char *>(names + type[5]);
    size_t n = strlen(name);
    const char *p = name;
    while (is_letter(*p) || starts_offset(*p))
        ++p;
    if (n < 3 || n > longest_footer_name || *p)
        return 0;
    // Zone rules count west of UTC, zone files east.
    int32_t east = static_cast<int32_t>(read32(type));
    uint32_t west = static_cast<uint32_t>(east < 0 ? -east : east);
    char *o = reinterpret_cast<char *>(out);
    *o++ = '<';
    o = static_cast<char *>(memcpy(o, name, n)) + n;
    *o++ = '>';
    if (east > 0)
        *o++ = '-';
    o += utoa_dec(o, west / 3600);
    if (west % 3600) {
        const uint32_t fields[] = {west / 60 % 60, west % 60};
        for (uint32_t field : fields) {
            *o++ = ':';
            *o++ = static_cast<char>('0' + field / 10);
            *o++ = static_cast<char>('0' + field % 10);
        }
    }
    return static_cast<size_t>(o - reinterpret_cast<char *>(out));
}

// What TZ becomes for a file that does not hold together.
constexpr char utc_entry[] = "TZ=UTC0";

// Checks the zone file's size bytes the way the libraries read them: a
// header of version 2 or later (musl takes version 1's "\0" for a later
// one and reads past the end), the 32-bit data that both skip, a second
// header with its 64-bit data, and the footer, a line between two newlines
// (musl looks for it from the last newline back to the one before).
// Returns the entry that TZ becomes: utc_entry for a file that does not
// hold together, the footer with rules for a footer that wants them; null
// for a file the libraries read alike, which may have got a footer in
// place of an empty one (size grows; bytes has footer_room beyond it).
static const char *check_zone_bytes(unsigned char *bytes, size_t &size)
{
    uint64_t c[count_kinds], first_data, data;
    int64_t last = 0;
    if (size < 2 * tzif_header || !read_header(bytes, c, 4, first_data) || bytes[4] < '2' ||
        first_data > size - 2 * tzif_header)
        return utc_entry;
    unsigned char *second = bytes + tzif_header + first_data;
    if (!read_header(second, c, 8, data) || data + 2 > size - 2 * tzif_header - first_data ||
        !data_holds_together(second + tzif_header, c, last))
        return utc_entry;
    unsigned char *text = second + tzif_header + data;
    if (*text++ != '\n' || bytes[size - 1] != '\n')
        return utc_entry;
    bytes[size - 1] = '\0';
    const char *line = reinterpret_cast<const char *>(text);
    size_t length = static_cast<size_t>(bytes + size - 1 - text);
    if (strlen(line) != length || memchr(line, '\n', length))
        return utc_entry;
#ifndef __GLIBC__
    leap_records = second + tzif_header + 9 * c[time_count] + 6 * c[type_count] + c[char_count];
    leap_records_n = c[leap_count];
#endif
    // Without changes neither library turns to the footer.
    if (!c[time_count])
        return nullptr;
    if (!length) {
        // No rules after the table (the right/ zones, of leap seconds):
        // glibc keeps the type of the last change, musl takes UTC without
        // a name. That type becomes the footer, for both.
        const unsigned char *indices = second + tzif_header + 8 * c[time_count];
        const unsigned char *types = indices + c[time_count];
        length = last_type_rules(types + 6 * indices[c[time_count] - 1], types + 6 * c[type_count], text);
        if (!length)
            return nullptr;
        size = static_cast<size_t>(text - bytes) + length + 1;
        bytes[size - 1] = '\0';
    }
    zone_reading reading = classify(line);
    if (reading.kind == zone_kind::add_rules) {
        // A summer time without rules (or with rules neither reads) after
        // the table: glibc then reads a rules file once and keeps it in
        // place of the table for every later time, musl keeps the summer
        // time for ever. The zone is the footer with the default rules,
        // for every time.
        const char *entry = rules_entry(line, reading.keep, reading.rules);
        return entry ? entry : utc_entry;
    }
    if (reading.kind != zone_kind::as_is)
        return utc_entry;
    // Kept for the names of the times after the table.
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy) {
        file_footer = static_cast<const char *>(memcpy(copy, line, length + 1));
        table_end = last;
    }
    return nullptr;
}

// Room for a zone file (a few kilobytes; a file beyond the room is none),
// and the bytes of the one read.
constexpr size_t zone_room = 1 << 16;
static unsigned char zone_bytes[zone_room + footer_room];

// The zone folders that a name is looked for in, as musl has them; glibc's
// is the first. A name with a '.' is not looked up there (nor by musl), so
// that no name leads out of them.
constexpr const char *zone_folders[] = {"/usr/share/zoneinfo/", "/share/zoneinfo/", "/etc/zoneinfo/"};

// Reads the zone file of a zone name: from the zone folders, else from the
// device's packed file. Its size, or -1 where there is none.
static long read_named_zone(const char *name)
{
    size_t n = strlen(name);
    if (n <= NAME_MAX && !strchr(name, '.')) {
        for (const char *folder : zone_folders) {
            char path[sizeof "/usr/share/zoneinfo/" + NAME_MAX];
            memcpy(path, folder, strlen(folder));
            memcpy(path + strlen(folder), name, n + 1);
            long size = read_zone_file(path, zone_bytes, zone_room);
            if (size >= 0)
                return size;
        }
    }
    return read_packed_zone(name, zone_bytes, zone_room);
}

// Hands the library the checked bytes of a zone file, which it then reads
// and nothing else: a file in memory (no storage is written), by the name
// that the process's own descriptors have. The descriptor is kept across
// exec while a started program may inherit TZ (see plat_tzset).
// Null when the file can't be made or opened by that name.
static const char *memory_zone_entry(const unsigned char *bytes, size_t size)
{
    int fd = memfd_create("zone", 0);
    if (fd < 0)
        return nullptr;
    bool put = write_full(fd, bytes, size);
    strcpy_len(memory_entry + 3, link_of_fd(fd).path);
    int check = put ? open(memory_entry + 3, O_RDONLY | O_CLOEXEC) : -1;
    if (check < 0) {
        close_input(fd); // nothing was handed over
        return nullptr;
    }
    close_input(check); // only opened to see that the name leads to it
    memory_fd = fd;
    return memory_entry;
}

// Checks a zone file's bytes (see check_zone_bytes) and gives the library
// what it reads: the rules that stand for the file, UTC, or the bytes.
static const char *zone_bytes_entry(long size)
{
    if (size < 0)
        return utc_entry;
    size_t n = static_cast<size_t>(size);
    const char *entry = check_zone_bytes(zone_bytes, n);
    if (!entry) {
        zone_bytes[n - 1] = '\n'; // the check ended the footer's line in place
        entry = memory_zone_entry(zone_bytes, n);
    }
#ifndef __GLIBC__
    if (entry != memory_entry)
        leap_records_n = 0; // the zone is rules, not the file
#endif
    return entry ? entry : utc_entry;
}

// What TZ (or the device's zone setting) becomes when the text names a zone
// file: by its path (after an optional ':'), relative ones from the
// current folder with every library; or by a zone name that the zone
// folders or the packed file have, also one that looks like zone rules
// ("GB-Eire"). Null for a text that names no zone that is there, which is
// then read as rules, or as the library reads it.
static const char *named_zone_entry(const char *tz)
{
    const char *name = tz + (*tz == ':');
    if (*name == '/' || *name == '.')
        return zone_bytes_entry(read_zone_file(name, zone_bytes, zone_room));
    if (!*name)
        return nullptr;
    for (const char *p = name; *p; ++p)
        if (strchr(",<>:", *p)) // characters of rules that no zone name has
            return nullptr;
    long size = read_named_zone(name);
    return size >= 0 ? zone_bytes_entry(size) : nullptr;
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
        return;
    if (n > 0)
        memcpy(grown, environ, n * sizeof *grown);
    grown[n] = const_cast<char *>(entry);
    grown[n + 1] = nullptr;
    environ = grown; // the old vector is the start-up code's
}

// What a TZ text that names no zone file there is becomes: rules completed
// or replaced by UTC where the libraries would read them apart; null for a
// text they read alike.
static const char *text_entry(const char *tz)
{
    zone_reading reading = classify(tz);
    if (reading.kind == zone_kind::file_name) {
#ifdef __GLIBC__
        if (fell_back(tz))
            return utc_entry;
#endif
        return nullptr;
    }
    if (reading.kind == zone_kind::add_rules)
        return rules_entry(tz, reading.keep, reading.rules); // none: the zone as the library reads it
    return reading.kind == zone_kind::unreadable ? utc_entry : nullptr;
}

// The entry for the device's zone setting, when TZ is unset: its zone, or
// "GMT" where the property areas lack it, looked up as TZ is; null where
// there is none (not a device) or it names no zone there, and the library
// takes /etc/localtime, or else UTC.
static const char *device_zone_entry()
{
    static char value[property_value_max];
    property_found found = read_zone_property(value);
    if (found == property_found::no_areas)
        return nullptr;
    if (found == property_found::missing)
        memcpy(value, "GMT", sizeof "GMT");
    // The setting names a zone, never a file: a path would be looked up
    // from the user's current folder.
    const char *entry = strchr("/.:", value[0]) ? nullptr : named_zone_entry(value);
    if (entry)
        return entry;
    zone_kind kind = classify(value).kind;
    if (kind == zone_kind::as_is)
        entry = rules_entry(value, strlen(value), "");
    else if (kind == zone_kind::add_rules)
        entry = text_entry(value);
    return entry;
}

void plat_tzset(zone_use use)
{
    const char *tz = getenv("TZ");
    const char *entry;
    if (!tz) {
        entry = device_zone_entry();
    } else {
        entry = named_zone_entry(tz);
        if (!entry && !(entry = text_entry(tz)) && classify(tz).kind != zone_kind::file_name)
            zone_rules = tz;
    }
    if (entry) {
        set_tz(entry);
        // A zone file in memory is named after its footer, as any file.
        if (entry != memory_entry)
            zone_rules = entry + 3;
    }
    tzset();
    // The library has read the file in memory whole and reads it again only
    // when TZ changes, so only a program started later needs it still: a
    // tool that starts none gives the descriptor back to its own work.
    if (use == zone_use::own && memory_fd >= 0) {
        (void)close(memory_fd); // read already; nothing to report
        memory_fd = -1;
    }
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

#ifndef __GLIBC__
// The leap seconds counted by t, and whether t is itself one (the second
// at which the count goes up), which shows as second 60.
static int32_t leap_seconds(int64_t t, bool &inserted)
{
    int32_t before = 0, now = 0;
    inserted = false;
    for (const unsigned char *r = leap_records; r < leap_records + 12 * leap_records_n; r += 12) {
        int64_t at = static_cast<int64_t>(static_cast<uint64_t>(read32(r)) << 32 | read32(r + 4));
        if (at > t)
            break;
        before = now;
        now = static_cast<int32_t>(read32(r + 8));
        inserted = at == t && now > before;
    }
    return now;
}
#endif

struct tm *plat_leap_counted(const time_t *t, struct tm *when)
{
#ifndef __GLIBC__
    bool inserted;
    int32_t leaps = leap_seconds(*t, inserted);
    time_t shifted;
    if (when && (leaps || inserted)) {
        // The zone's type at t, its clock counted back by the leap seconds.
        struct tm type = *when;
        if (__builtin_add_overflow(*t, type.tm_gmtoff - leaps, &shifted) || !gmtime_r(&shifted, when))
            return nullptr;
        when->tm_sec += inserted;
        when->tm_isdst = type.tm_isdst;
        when->tm_gmtoff = type.tm_gmtoff;
        when->tm_zone = type.tm_zone;
    }
#else
    (void)t; // glibc has counted them
#endif
    return when;
}

struct tm *plat_localtime_r(const time_t *t, struct tm *out)
{
    return plat_leap_counted(t, localtime_r(t, out));
}

int32_t plat_leap_seconds(time_t t)
{
#ifndef __GLIBC__
    bool inserted;
    int32_t leaps = leap_seconds(t, inserted);
    return leap_seconds(t + leaps, inserted);
#else
    (void)t; // glibc's mktime and timegm count them
    return 0;
#endif
}

time_t plat_mktime(struct tm *tm)
{
#ifdef __GLIBC__
    return mktime(tm);
#else
    if (!leap_records_n)
        return mktime(tm);
    // Second 60 (or beyond) counts on from second 59, so that it is the
    // leap second where there is one.
    int second = tm->tm_sec;
    tm->tm_sec = second < 0 ? 0 : second > 59 ? 59 : second;
    int beyond = second - tm->tm_sec;
    time_t t = mktime(tm);
    if (t == static_cast<time_t>(-1))
        return t;
    t += plat_leap_seconds(t) + beyond;
    if (!plat_localtime_r(&t, tm))
        return -1;
    return t;
#endif
}

struct tm *plat_localtime(const time_t *t)
{
    static struct tm broken_down;
    struct tm *when = plat_localtime_r(t, &broken_down);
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
