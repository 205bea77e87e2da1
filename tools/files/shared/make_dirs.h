// Directories made one at a time or with every missing parent, as mkdir
// and install -d do, each tool reporting in its own words.
#pragma once
#include "common/errout.h"

#include <cstddef>
#include <string_view>
#include <sys/types.h>

// How a tool reports while it makes directories.
struct dir_reporter {
    std::string_view prefix; // "mkdir: ", "install: "
    const errno_text *table; // the tool's error-number texts
    size_t table_size;
    bool names_path; // error lines name the directory
    bool verbose;    // a "created directory" line for every one made
};

// mkdir(path, mode), the process umask applying; an empty path is not
// handed to the system and counts as made.  With tolerate_existing a
// directory that already stands there is no error, but anything else
// there is ("file exists").  shown is what the created line names.
// Returns false when no directory stands at path afterwards; the failure
// has been reported and exit_status set.
bool make_dir(const dir_reporter &r, const char *path, mode_t mode, bool tolerate_existing,
              const char *shown);

// Makes every component of path that a '/' follows (and with with_last
// the last one too), each inside the one made or found before it, all
// with mode and tolerating existing directories.  path is cut in place for
// a moment, so that the created lines name it up to each component.
// Stops at the first component that can't be made or entered, so that
// nothing is made anywhere else; returns false then.  The working
// directory is the same afterwards.
bool make_parents(const dir_reporter &r, char *path, mode_t mode, bool with_last);
