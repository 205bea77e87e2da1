// strftime in place of the system library's: every conversion, flag, width
// and modifier as glibc's strftime gives them in the C locale, with
// whichever C library a tool is linked. musl's lacks many that glibc's has
// (%k, %l, %P, %s, the flags '_', '-', '0', '^' and '#', field widths) and
// gives 0 for them, which a caller can't tell from a text too long.
#pragma once

#include <cstddef>
#include <ctime>

// Formats *when by format into buf (at most size bytes with the NUL);
// returns the length without the NUL, or 0 when the text does not fit.
// %Z prints the time's own zone name (tm_zone), %z its offset (tm_gmtoff),
// %s the seconds since the epoch of the instant it stands for (its fields
// at its offset tm_gmtoff; glibc's takes them as local time, which a time
// from gmtime is not).
size_t plat_strftime(char *buf, size_t size, const char *format, const struct tm *when);

// gmtime, with the zone name that glibc gives UTC ("GMT"; musl says "UTC").
struct tm *plat_gmtime(const time_t *t);
