// tzset in place of the system library's, so that a TZ text means the same
// local time with every C library. Where glibc and musl read it differently,
// TZ is rewritten, before the first conversion, into a text that both read
// alike:
// - a summer-time name without rules ("CET-1CEST", "EST5EDT") gets the
//   rules that glibc applies without a rules file, ",M3.2.0,M11.1.0" (musl
//   would keep the summer time all year); one missing rule gets its half;
// - a zone neither reads is UTC, named "UTC" (glibc names it after the text:
//   "garbage", "Europe" of "Europe/Nowhere", "Universal" for an empty TZ).
//   A text of zone rules with a name shorter than three letters, an offset
//   without hours or beyond 24 hours, 59 minutes or 59 seconds is no zone
//   either (glibc would cut such an offset to 24:59:59, musl take it as it
//   stands).
// The rewritten TZ is what a started program inherits.
#pragma once

// Call once, before the tool's first local-time conversion.
void plat_tzset();
