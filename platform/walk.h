// A directory walk in place of the system library's ftw: symbolic links
// are followed, a directory is given before its contents, and a directory
// that is already on the current path (a link cycle) is skipped.
#pragma once
#include <sys/stat.h>

enum walk_flag : int {
    walk_file = 0,           // anything that is not a directory
    walk_dir = 1,            // a directory, before its contents
    walk_dir_unreadable = 2, // a directory that can't be read
    walk_no_stat = 4,        // an entry that can't be examined
    walk_symlink = 5,        // a symbolic link whose target is missing, or
                             // any link below the top with walk_physical
    walk_cycle = 6,          // with walk_report_cycles: a directory already on
                             // the current path, not entered again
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
// The walk holds one descriptor at a time, whatever the depth.
int walk_tree(const char *path, walk_fn fn, walk_option options = walk_follow);

// Within fn, for an entry below the top that is not a directory: its
// directory, open as a path descriptor that fn may look the entry up in
// (and must not close), and its name there, so that the whole path need
// not be looked up again.  -1 for anything else, outside a walk, or when
// the directory could not be opened.
int walk_parent(const char **name);
