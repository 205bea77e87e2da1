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

// Reads the text of the link name in the folder dir into text, and its
// status into st.  The owner and the text come from one look at the link,
// so that a link swapped in between is not the one read.  false with
// errno: ESTALE when no link is there now.
[[nodiscard]] bool read_link_once(int dir, const char *name, char (&text)[PATH_MAX], struct stat &st);

// read_link_once for a link that trusted_link allows (ESTALE for another
// user's link, too).
[[nodiscard]] bool read_trusted_link(int dir, const char *name, char (&text)[PATH_MAX]);

// The folder that the path text names (relative to the folder dir, a
// descriptor of the caller's or AT_FDCWD) becomes dir (a new descriptor,
// which replaces a descriptor dir was) and name its last component, in
// text.  Links in the folder part are the system's to follow, as on any
// path.  false with errno, dir as it was.
[[nodiscard]] bool enter_folder(int &dir, const char *&name, char *text);

// One hop along a link: the link name in the folder dir (a descriptor of
// the caller's, or AT_FDCWD) is read into text (any owner's when
// any_owner, else only one that trusted_link allows), and dir and name
// become its folder and last component, as enter_folder makes them.
// false with errno (ESTALE: no such link there now).
[[nodiscard]] bool follow_link(int &dir, const char *&name, char (&text)[PATH_MAX], bool any_owner);

// Where the links at the path name lead, followed while
// trusted_link allows: at (a descriptor of its folder, the caller's to
// close, or AT_FDCWD) and at_name (name itself or in text), and st, the
// entry there, not followed (another user's link is given as itself).
// Dangling links give ENOENT, as nothing at name does (hops tells which:
// the links followed); false with errno.
struct link_end {
    int at;
    const char *at_name;
    struct stat st;
    int hops;
};
[[nodiscard]] bool follow_trusted_links(const char *name, char (&text)[PATH_MAX], link_end &end);
