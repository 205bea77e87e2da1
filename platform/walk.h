// A directory walk in place of the system library's ftw: symbolic links
// are followed, a directory is given before its contents, and a directory
// that is already on the current path (a link cycle) is skipped.
//
// Each directory is entered through the open directory above it and kept
// open while its entries are handled, so that a name swapped for a link
// meanwhile never leads the walk elsewhere; with walk_physical no link
// below the top is ever opened.
#pragma once
#include <sys/stat.h>

enum walk_flag : int {
    walk_file = 0,           // anything that is not a directory
    walk_dir = 1,            // a directory, before its contents
    walk_dir_unreadable = 2, // a directory that can't be read
    // 3 is left out: the numbers are those of the system library's walk,
    // where 3 is a directory given after its contents, and this walk gives
    // every directory before them only.
    walk_no_stat = 4,        // an entry that can't be examined
    walk_symlink = 5,        // a symbolic link whose target is missing, or
                             // any link below the top with walk_physical
    walk_cycle = 6,          // with walk_report_cycles: a directory already on
                             // the current path, not entered again
    walk_lost = 7,           // after walk_dir: a directory whose entries (or
                             // the rest of them) are not walked, as it could
                             // not be listed or, left for a deep
                             // subdirectory, not be found again (it was
                             // moved meanwhile); errno says why
};

// Options of walk_tree.
enum walk_option : int {
    walk_follow = 0,   // links are followed everywhere
    walk_physical = 1, // links below the top are given, never followed
    walk_report_cycles = 2, // a skipped cycle reaches fn as walk_cycle
};

using walk_fn = int (*)(const char *path, const struct stat *st, int flag);

// Calls fn for path and everything below it; stops at the first non-zero
// result of fn and returns it.  -1 when path itself can't be examined.
// A fixed number of directories stay open, whatever the depth.
int walk_tree(const char *path, walk_fn fn, walk_option options = walk_follow);

// Within fn, for an entry below the top (a directory too): its directory,
// open for fn to look the entry up in (not to close), and its name there,
// so that the whole path, whose every step someone may have swapped for
// a link, need not be looked up again.  -1 at the top, for walk_lost, and
// outside a walk.
int walk_parent(const char **name);
