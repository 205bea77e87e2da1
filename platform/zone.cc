// One meaning of TZ for every C library (see zone.h).
#include "platform/zone.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

extern char **environ;

enum class zone_kind { as_is, file_name, unreadable, add_rules };

// The rules glibc applies to a summer time without them, and the pieces of
// them that complete a text with one rule.
constexpr char default_rules[] = ",M3.2.0,M11.1.0";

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
    return *p++ == '>' && p - start >= 5;
}

// Moves p past an offset [+-]hh[:mm[:ss]]; false without hours, or with a
// field beyond its range.
static bool skip_offset(const char *&p)
{
    p += *p == '+' || *p == '-';
    if (!is_digit(*p))
        return false;
    for (int field = 0; field < 3; ++field) {
        unsigned value = 0;
        for (; is_digit(*p); ++p)
            if ((value = value * 10 + static_cast<unsigned>(*p - '0')) > (field ? 59u : 24u))
                return false;
        if (*p != ':' || field == 2)
            break;
        ++p;
    }
    return true;
}

// What tz is: zone rules (a name followed by an offset) that the libraries
// read alike, or that are unreadable, or that want rules (then the text to
// add); else the name of a zone file, which the library looks up.
static zone_kind classify(const char *tz, const char *&rules)
{
    const char *p = tz;
    if (*p != '<')
        while (is_letter(*p))
            ++p;
    else
        while (*p && *p++ != '>') {
        }
    if (*tz == ':' || !starts_offset(*p))
        return *tz ? zone_kind::file_name : zone_kind::unreadable;
    p = tz;
    if (!skip_name(p) || !skip_offset(p))
        return zone_kind::unreadable;
    if (!is_letter(*p) && *p != '<')
        return zone_kind::as_is; // no summer time, or text the library reads as it likes
    if (!skip_name(p) || (starts_offset(*p) && !skip_offset(p)))
        return zone_kind::unreadable;
    const char *second = *p == ',' ? strchr(p + 1, ',') : nullptr;
    if (*p == '\0')
        rules = default_rules;
    else if (*p != ',')
        return zone_kind::as_is;
    else if (p[1] == '\0')
        rules = default_rules + 1;
    else if (!second)
        rules = default_rules + 7;
    else if (second[1] == '\0')
        rules = default_rules + 8;
    else
        return zone_kind::as_is;
    return zone_kind::add_rules;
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

// Puts entry (TZ=...) in place of TZ's entry of the environment. Not
// through setenv, which would bring the library's allocator into tools that
// have none.
static void replace_tz(const char *entry)
{
    for (char **e = environ; e && *e; ++e) {
        if (strncmp(*e, "TZ=", 3) == 0) {
            *e = const_cast<char *>(entry);
            return;
        }
    }
}

void plat_tzset()
{
    const char *tz = getenv("TZ");
    const char *rules = nullptr;
    zone_kind kind = tz ? classify(tz, rules) : zone_kind::as_is;
#ifdef __GLIBC__
    if (kind == zone_kind::file_name && fell_back(tz))
        kind = zone_kind::unreadable;
#endif
    if (kind == zone_kind::unreadable) {
        replace_tz("TZ=UTC0");
    } else if (kind == zone_kind::add_rules) {
        // Zone rules are a few dozen bytes; a text too long for the room
        // stays as it is.
        static char entry[160] = "TZ=";
        size_t a = strlen(tz), b = strlen(rules);
        if (3 + a + b < sizeof entry) {
            memcpy(entry + 3, tz, a);
            memcpy(entry + 3 + a, rules, b + 1);
            replace_tz(entry);
        }
    }
    tzset();
}
