// Links that a tool follows to where it writes: only those of root or of
// the user running it.  Another user's link, planted in a folder they may
// write, must not aim the tool's writes at a file of their choosing.
#pragma once
#include <climits>
#include <sys/stat.h>

// Links followed at the most from one name, as the kernel's limit.
constexpr int link_hops = 40;

// True when the link whose status is st belongs to root or to the user
// running the tool.
[[nodiscard]] bool trusted_link(const struct stat &st);

// Reads the text of the link name in the folder dir into text when it is a
// link that trusted_link allows.  The owner and the text come from one look
// at the link, so that a link swapped in between is not the one read.
// false with errno: ESTALE when no such link is there now.
[[nodiscard]] bool read_trusted_link(int dir, const char *name, char (&text)[PATH_MAX]);
