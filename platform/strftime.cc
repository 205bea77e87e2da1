// strftime with glibc's conversions in the C locale (see strftime.h).
#include "platform/strftime.h"
#include "platform/zone.h"

#include <climits>
#include <cstdint>
#include <cstring>

static constexpr const char *day_names[] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};
static constexpr const char *month_names[] = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December",
};

// Where the text goes: p is null while only counting; used never reaches
// size, which leaves room for the NUL.
struct sink {
    char *p;
    size_t size;
    size_t used;
};

// What the flags, the width and the conversion ask of one piece of text.
struct look {
    char pad;   // 0, '_', '-' or '0'
    int width;  // -1 without one
    bool upper;
    bool lower; // wins over upper
};

static char upper_of(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

static char lower_of(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// n bytes c, where there is room for them.
static void fill(sink &out, char c, int n)
{
    if (out.p) {
        memset(out.p, c, static_cast<size_t>(n));
        out.p += n;
    }
    out.used += static_cast<size_t>(n);
}

// Makes room for a piece of n bytes padded to the width and writes the
// padding: blanks, or zeros with the pad '0' (before text too). False when
// the piece and a NUL do not fit.
static bool pad_piece(sink &out, const look &l, int n)
{
    int delta = l.width - n;
    int room = n + (delta > 0 ? delta : 0);
    if (static_cast<size_t>(room) >= out.size - out.used)
        return false;
    if (delta > 0)
        fill(out, l.pad == '0' ? '0' : ' ', delta);
    out.used += static_cast<size_t>(n);
    return true;
}

// The piece s of n bytes, padded, in the piece's case.
static bool put(sink &out, const look &l, const char *s, int n)
{
    if (!pad_piece(out, l, n))
        return false;
    if (out.p) {
        for (int k = 0; k < n; ++k)
            out.p[k] = l.lower ? lower_of(s[k]) : l.upper ? upper_of(s[k]) : s[k];
        out.p += n;
    }
    return true;
}

static bool put_text(sink &out, const look &l, const char *s)
{
    return put(out, l, s, static_cast<int>(strlen(s)));
}

// The decimal digits of v before end; returns where they start.
static char *decimal(char *end, uint64_t v)
{
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// A number of at least digits digits (or the width, when wider): zeros in
// front (after a sign), or blanks with the pad '_', or neither with '-';
// then the width pads the text once more, as glibc has it.
static bool put_number(sink &out, look l, int digits, int value)
{
    char buf[24];
    char *end = buf + sizeof buf;
    bool negative = value < 0;
    char *start = decimal(end, negative ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                        : static_cast<uint64_t>(value));
    if (negative)
        *--start = '-';
    if (l.width > digits)
        digits = l.width;
    int padding = digits - static_cast<int>(end - start);
    if (l.pad != '-' && padding > 0) {
        if (l.pad == '_') {
            if (static_cast<size_t>(padding) >= out.size - out.used)
                return false;
            fill(out, ' ', padding);
            l.width = l.width > padding ? l.width - padding : 0;
        } else {
            if (static_cast<size_t>(digits) >= out.size - out.used)
                return false;
            if (negative)
                fill(out, *start++, 1);
            fill(out, '0', padding);
            l.width = 0;
        }
    }
    return put(out, l, start, static_cast<int>(end - start));
}

// The number blank-padded to digits unless the flags ask for zeros or none.
static bool put_spaced(sink &out, look l, int digits, int value)
{
    if (l.pad != '0' && l.pad != '-')
        l.pad = '_';
    return put_number(out, l, digits, value);
}

static bool leap(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days from the Monday of the year's first ISO week (the week with its
// Thursday) to the day yday of the year, weekday wday; negative before it.
static int iso_week_days(int yday, int wday)
{
    constexpr int big_enough_multiple_of_7 = (366 / 7 + 2) * 7;
    return yday - (yday - wday + 4 + big_enough_multiple_of_7) % 7 + 4 - 1;
}

static size_t format_tm(char *buf, size_t size, const char *format, const struct tm *when);

// A conversion that is another format (%c, %D, %T ...): its whole text is
// one piece, padded to the width; '^' makes all of it, padding and all,
// upper case.
static bool put_format(sink &out, const look &l, const char *format, const struct tm *when)
{
    size_t len = format_tm(nullptr, SIZE_MAX, format, when);
    if (len > INT_MAX)
        return false;
    int n = static_cast<int>(len);
    char *start = out.p;
    if (!pad_piece(out, l, n))
        return false;
    if (out.p) {
        (void)format_tm(out.p, len + 1, format, when); // fits: counted above
        out.p += n;
        if (l.upper)
            for (char *c = start; c < out.p; ++c)
                *c = upper_of(*c);
    }
    return true;
}

static const char *day_name(const struct tm *when)
{
    return when->tm_wday < 0 || when->tm_wday > 6 ? "?" : day_names[when->tm_wday];
}

static const char *month_name(const struct tm *when)
{
    return when->tm_mon < 0 || when->tm_mon > 11 ? "?" : month_names[when->tm_mon];
}

// A name's first three letters ("?" stands for a name out of range).
static bool put_short_name(sink &out, const look &l, const char *name)
{
    return put(out, l, name, name[0] == '?' ? 1 : 3);
}

// %s: the seconds since the epoch of the broken-down time, at its own
// offset from UTC. glibc reads the time back as a local one (mktime), which
// is off by the local offset for a time from gmtime.
static bool put_seconds(sink &out, const look &l, const struct tm *when)
{
    struct tm copy = *when;
    time_t t = timegm(&copy) - when->tm_gmtoff;
    t += plat_leap_seconds(t);
    char buf[24];
    char *end = buf + sizeof buf;
    bool negative = t < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    char *start = decimal(end, magnitude);
    if (negative)
        *--start = '-';
    return put(out, l, start, static_cast<int>(end - start));
}

// %z: a sign (a piece of its own, so the width pads it too) and hhmm.
static bool put_offset(sink &out, const look &l, const struct tm *when)
{
    if (when->tm_isdst < 0)
        return true;
    long diff = when->tm_gmtoff;
    if (!put(out, l, diff < 0 ? "-" : "+", 1))
        return false;
    if (diff < 0)
        diff = -diff;
    diff /= 60;
    return put_number(out, l, 4, static_cast<int>((diff / 60) * 100 + diff % 60));
}

// %V, %g, %G: the ISO 8601 week and its year.
static bool put_iso_week(sink &out, const look &l, char conversion, const struct tm *when)
{
    int year = when->tm_year + 1900;
    int days = iso_week_days(when->tm_yday, when->tm_wday);
    if (days < 0) {
        --year;
        days = iso_week_days(when->tm_yday + 365 + leap(year), when->tm_wday);
    } else {
        int next = iso_week_days(when->tm_yday - (365 + leap(year)), when->tm_wday);
        if (next >= 0) {
            ++year;
            days = next;
        }
    }
    if (conversion == 'g')
        return put_number(out, l, 2, (year % 100 + 100) % 100);
    if (conversion == 'G')
        return put_number(out, l, 1, year);
    return put_number(out, l, 2, days / 7 + 1);
}

// A conversion this library does not know, or a modifier it does not take:
// the whole of it from the '%' on, as text.
static bool put_unknown(sink &out, const look &l, const char *percent, const char *last)
{
    return put(out, l, percent, static_cast<int>(last - percent + 1));
}

// The conversions that are another format, printed as one piece.
struct whole_text {
    char letter;
    const char *format;
};
static constexpr whole_text whole_texts[] = {
    {'c', "%a %b %e %H:%M:%S %Y"}, {'D', "%m/%d/%y"}, {'F', "%Y-%m-%d"}, {'R', "%H:%M"},
    {'r', "%I:%M:%S %p"},          {'T', "%H:%M:%S"}, {'x', "%m/%d/%y"}, {'X', "%H:%M:%S"},
};

// The conversions that are a number of the time: its least digit count,
// and whether blanks pad it.
struct number_field {
    char letter;
    int digits;
    bool spaced;
};
static constexpr number_field number_fields[] = {
    {'C', 1, false}, {'d', 2, false}, {'e', 2, true}, {'H', 2, false}, {'I', 2, false},
    {'j', 3, false}, {'k', 2, true},  {'l', 2, true}, {'M', 2, false}, {'m', 2, false},
    {'S', 2, false}, {'U', 2, false}, {'u', 1, false}, {'W', 2, false}, {'w', 1, false},
    {'Y', 1, false}, {'y', 2, false},
};

static int number_of(char letter, const struct tm *when)
{
    int year = when->tm_year + 1900;
    int hour12 = when->tm_hour % 12 == 0 ? 12 : when->tm_hour % 12;
    switch (letter) {
    case 'C': return year / 100 - (year % 100 < 0);
    case 'd':
    case 'e': return when->tm_mday;
    case 'H':
    case 'k': return when->tm_hour;
    case 'I':
    case 'l': return hour12;
    case 'j': return 1 + when->tm_yday;
    case 'M': return when->tm_min;
    case 'm': return when->tm_mon + 1;
    case 'S': return when->tm_sec;
    case 'U': return (when->tm_yday - when->tm_wday + 7) / 7;
    case 'u': return (when->tm_wday - 1 + 7) % 7 + 1;
    case 'W': return (when->tm_yday - (when->tm_wday - 1 + 7) % 7 + 7) / 7;
    case 'w': return when->tm_wday;
    case 'Y': return year;
    default: return (when->tm_year % 100 + 100) % 100; // 'y'
    }
}

static bool is_one_of(char c, const char *set)
{
    return c != '\0' && strchr(set, c) != nullptr;
}

// The modifiers that glibc refuses with a conversion, which then prints as
// text: E with most numbers, O with the whole texts of the locale's own
// forms and with the year, either with %a, %A, %D and %F.
static bool refuses(char letter, char modifier)
{
    if (modifier == 0)
        return false;
    if (is_one_of(letter, "aADF"))
        return true;
    return modifier == 'E' ? is_one_of(letter, "bhBdeHIkljMmSUWVgGw") : is_one_of(letter, "cxXY");
}

// One conversion: *f is its letter, percent its '%'. False when the text
// does not fit.
static bool convert(sink &out, look l, bool change_case, char modifier, const char *percent,
             const char *f, const struct tm *when)
{
    char letter = *f;
    // '#' makes names upper case, in glibc also the text of a refused %#Eb
    // (but not of a refused %#Ea).
    bool upper_name = change_case && is_one_of(letter, "aAbhB");
    if (upper_name && letter != 'a' && letter != 'A')
        l.upper = true;
    if (refuses(letter, modifier))
        return put_unknown(out, l, percent, f);
    if (upper_name)
        l.upper = true;
    for (const whole_text &w : whole_texts)
        if (w.letter == letter)
            return put_format(out, l, w.format, when);
    for (const number_field &n : number_fields)
        if (n.letter == letter)
            return n.spaced ? put_spaced(out, l, n.digits, number_of(letter, when))
                            : put_number(out, l, n.digits, number_of(letter, when));
    switch (letter) {
    case '%':
        return put(out, l, "%", 1);
    case 'a':
        return put_short_name(out, l, day_name(when));
    case 'A':
        return put_text(out, l, day_name(when));
    case 'b':
    case 'h':
        return put_short_name(out, l, month_name(when));
    case 'B':
        return put_text(out, l, month_name(when));
    case 'n':
        return put(out, l, "\n", 1);
    case 't':
        return put(out, l, "\t", 1);
    case 'P':
    case 'p':
        // '#' makes AM and PM lower case, as %P is.
        if (letter == 'P' || change_case)
            l.lower = true;
        return put(out, l, when->tm_hour > 11 ? "PM" : "AM", 2);
    case 's':
        return put_seconds(out, l, when);
    case 'V':
    case 'g':
    case 'G':
        return put_iso_week(out, l, letter, when);
    case 'Z':
        // '#' makes the zone name lower case.
        if (change_case) {
            l.upper = false;
            l.lower = true;
        }
        return put_text(out, l, when->tm_zone ? when->tm_zone : "");
    case 'z':
        return put_offset(out, l, when);
    default:
        return put_unknown(out, l, percent, f);
    }
}

static size_t format_tm(char *buf, size_t size, const char *format, const struct tm *when)
{
    sink out{buf, size, 0};
    for (const char *f = format; *f; ++f) {
        look l{0, -1, false, false};
        if (*f != '%') {
            if (!put(out, l, f, 1))
                return 0;
            continue;
        }
        const char *percent = f;
        bool change_case = false;
        for (;;) {
            char c = *++f;
            if (c == '_' || c == '-' || c == '0')
                l.pad = c;
            else if (c == '^')
                l.upper = true;
            else if (c == '#')
                change_case = true;
            else
                break;
        }
        if (*f >= '0' && *f <= '9') {
            l.width = 0;
            for (; *f >= '0' && *f <= '9'; ++f) {
                int digit = *f - '0';
                if (l.width > INT_MAX / 10 || (l.width == INT_MAX / 10 && digit > INT_MAX % 10))
                    l.width = INT_MAX;
                else
                    l.width = l.width * 10 + digit;
            }
        }
        char modifier = 0;
        if (*f == 'E' || *f == 'O')
            modifier = *f++;
        // A '%' at the end of the format: what came after it, as text.
        if (*f == '\0') {
            --f;
            if (!put_unknown(out, l, percent, f))
                return 0;
            continue;
        }
        if (!convert(out, l, change_case, modifier, percent, f, when))
            return 0;
    }
    if (out.p && size > 0)
        *out.p = '\0';
    return out.used;
}

size_t plat_strftime(char *buf, size_t size, const char *format, const struct tm *when)
{
    return format_tm(buf, size, format, when);
}

struct tm *plat_gmtime(const time_t *t)
{
    // glibc's gmtime counts a right/ zone's leap seconds as its localtime.
    struct tm *when = plat_leap_counted(t, gmtime(t));
    if (when)
        when->tm_zone = "GMT";
    return when;
}
