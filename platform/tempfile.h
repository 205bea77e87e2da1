// mkstemp in place of the system library's: every trailing 'X' of the
// template (at least six) is replaced, not only the last six.
#pragma once

// Creates the file (mode 0600, exclusive) and returns its descriptor, the
// template rewritten to its name; -1 with errno (EINVAL for a template
// with fewer than six trailing 'X').
int plat_mkstemp(char *templ);
// The same without creating anything: the rewritten name is free now.
int plat_mktemp_name(char *templ);
// Overwrites every byte of p up to its NUL with letters and digits from
// the system's random source, so that nobody can take the name in advance;
// where that source fails, from the clock and a count mixed, so that each
// call still gives another name.
void plat_random_name(char *p);
