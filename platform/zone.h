// tzset in place of the system library's, so that a TZ text means the same
// local time with every C library. Where glibc and musl read it differently,
// TZ is rewritten, before the first conversion, into a text that both read
// alike:
// - a summer-time name without rules ("CET-1CEST", "EST5EDT") gets the
//   rules that glibc applies without a rules file, ",M3.2.0,M11.1.0" (musl
//   would keep the summer time all year); one missing rule gets its half.
//   Rules that don't parse (a month beyond 1-12, a week beyond 1-5, a day
//   beyond 0-6, Jn beyond 1-365, n beyond 0-365, a time beyond 167 hours)
//   are no rules: glibc ignores them, musl computes with them;
// - a zone neither reads is UTC, named "UTC" (glibc names it after the text:
//   "garbage", "Europe" of "Europe/Nowhere", "Universal" for an empty TZ).
//   A text of zone rules with a name shorter than three letters, an offset
//   without hours or beyond 24 hours, 59 minutes or 59 seconds, anything
//   but a summer time after the standard time, or longer than musl reads
//   (4097 bytes) is no zone either;
// - a zone file that TZ names by its path is checked before the library
//   reads it (the system's zone folders and /etc/localtime are root's):
//   musl reads its counts without looking at the file's size, and crashes
//   on one whose counts run past its end. A file that does not hold
//   together (RFC 8536, version 2 or later, with the footer line that both
//   read) is no zone. A file whose footer names a summer time without
//   rules, or with rules that don't parse, is read as its footer with the
//   rules above, for every time: glibc would read a rules file in place of
//   the table once it met a time after it, musl would keep the summer time.
// The rewritten TZ is what a started program inherits.
#pragma once

#include <ctime>

// Call once, before the tool's first local-time conversion.
void plat_tzset();

// localtime, with the zone's name whole in tm_zone (musl cuts a name of
// zone rules to six letters): the name in the rules that TZ has (or that
// a zone file has for the times after its table), "UTC" for a zone that
// fell back; otherwise the library's.
struct tm *plat_localtime(const time_t *t);
