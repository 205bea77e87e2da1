// tzset in place of the system library's, so that a TZ text means the same
// local time with every C library, and the device's own zone setting and
// zone data are read as its library reads them. Where glibc and musl read it differently,
// TZ is rewritten, before the first conversion, into a text that both read
// alike:
// - a summer-time name without rules ("CET-1CEST", "XST5XDT") gets the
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
// - a zone file is checked before the library reads it: musl reads its
//   counts without looking at the file's size, and crashes on one whose
//   counts run past its end. A file that does not hold together (RFC 8536,
//   version 2 or later, with the footer line that both read) is no zone. A
//   file whose footer names a summer time without rules, or with rules
//   that don't parse, is read as its footer with the rules above, for
//   every time: glibc would read a rules file in place of the table once
//   it met a time after it, musl would keep the summer time. A file with
//   an empty footer (the right/ zones) keeps the type of its last change
//   after its table, as glibc reads it (musl would take UTC without a name),
//   and its leap seconds count (plat_localtime_r);
// - a zone file is found as the device's library finds it: by its path
//   (relative ones from the current folder, where glibc would look under
//   its zone folder), or by its name in the zone folders, else in the
//   device's packed file (zone_data.h). A name that is there is that zone,
//   also one that looks like zone rules ("GB-Eire", "W-SU"), which both
//   libraries would take for rules with a name too short. Without TZ the
//   zone is the device's setting, looked up the same way; where there is
//   none, /etc/localtime (root's, read by the library), or else UTC;
// - the library is handed the bytes that were checked, as a file in memory
//   named through /proc/self/fd, and reads nothing else.
// The rewritten TZ is what a started program inherits.
#pragma once

#include <cstdint>
#include <ctime>

// Who reads the zone: the tool alone, or also the programs it starts,
// which inherit TZ and so the descriptor of the zone file in memory.
enum class zone_use : unsigned char { own, inherited };

// Call once, before the tool's first local-time conversion.
void plat_tzset(zone_use use = zone_use::own);

// localtime, with the zone's name whole in tm_zone (musl cuts a name of
// zone rules to six letters): the name in the rules that TZ has (or that
// a zone file has for the times after its table), "UTC" for a zone that
// fell back; otherwise the library's.
struct tm *plat_localtime(const time_t *t);

// localtime_r, with the leap seconds of a zone file that has them (the
// right/ zones) counted, as glibc counts them: its local times are then up
// to 27 seconds earlier than the same zone's without them, and a leap
// second is second 60. musl leaves them out.
struct tm *plat_localtime_r(const time_t *t, struct tm *out);

// when, the library's broken-down time of t (localtime's or gmtime's, or
// null), with those leap seconds counted in it as glibc counts them.
struct tm *plat_leap_counted(const time_t *t, struct tm *when);

// The leap seconds counted by the time that is t without them (what
// timegm gives for the fields of a time that counts them); 0 on glibc,
// whose mktime and timegm count them already.
int32_t plat_leap_seconds(time_t t);

// mktime, the other way, with the same leap seconds.
time_t plat_mktime(struct tm *tm);
