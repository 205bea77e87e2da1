// The one walk of a tree that every tool which descends into folders uses.
//
// Below the operand, every call names one component in the open folder
// above it and follows no link (unless the walk was told to follow them):
// a folder is entered by opening it that way and checking that it is the
// folder examined, so that a name swapped for a link meanwhile never leads
// the walk, or the tool, anywhere else.  Each folder's names are read whole
// on entering it; its levels live on the heap, and below as many open
// levels as the descriptor limit leaves room for, a folder's parent is
// closed while it is walked and found again through ".." (checked), so no
// depth costs stack or descriptors.
#pragma once
#include <cstddef>
#include <sys/stat.h>

enum class walk_kind : unsigned char {
    file,       // anything that is not a folder, links included
    dir,        // a folder, open and checked, before its contents
    dir_done,   // the same folder after its contents
    unreadable, // a folder that could not be opened (error)
    lost,       // a folder that is no longer the one examined, or could
                // not be found again: not entered, or left unfinished; or
                // one whose contents were all walked but which can't be
                // reached by its name any more, the folder above it lost
                // (error 0: said with that folder); nothing more of it
                // follows
    cycle,      // following links: a folder already on the path, not entered
    no_stat,    // an entry that could not be examined (error)
};

// What a tool's visit tells the walk.
enum class walk_next : unsigned char {
    go_on,
    skip,  // at dir: leave its contents alone (no dir_done follows)
    again, // at file or unreadable: examine and visit it once more (it was
           // made a folder meanwhile, or its mode now lets it be read)
    stop,  // end the whole walk
};

struct walk_entry {
    walk_kind kind;
    bool again;         // the second visit of an entry whose first said again
    bool via_link;      // reached by following a link: st is the target's
    unsigned char type; // the type its folder's listing gave (DT_UNKNOWN at the top)
    int at;             // the open folder it is named in; AT_FDCWD for the
                        // operand; -1 at lost after the folder's contents
    const char *name;   // its one name in at (the operand itself at the top)
    const char *path;   // the operand and the names below it, for messages
    size_t depth;       // 0 for the operand
    int fd;             // dir and dir_done: the folder, open for reading
    int error;          // unreadable, lost, no_stat: why; dir_done: why its
                        // contents are not all walked, 0 when they are;
                        // file: why a link to be followed could not be
    void *data;         // the tool's own for this folder: null at dir, as
                        // the tool left it there at dir_done and lost
                        // (null at lost for a folder never entered)
    void *up;           // the data of the folder it is in (null at the top)
    // Its status, null while it was not taken: walk_stat takes it.  Always
    // there for folders (all but no_stat and file).
    const struct stat *st;
    // Where st points once taken; the walk's, not to be read.
    struct {
        alignas(struct stat) unsigned char bytes[sizeof(struct stat)];
    } room;
    bool follow;        // the walk's: it follows links at this depth
};

struct walk_options {
    bool stat_all = false;    // examine every entry (else only those the
                              // listing calls a folder, or can't tell)
    bool follow_top = false;  // the operand is a link's target where it is one
    bool follow_all = false;  // links below it too (a cycle is given as such)
    bool plain_join = false;  // a '/' before every name of the path, also
                              // after an operand that ends with one
    bool bare_top = false;    // the operand's trailing slashes struck before
                              // it is examined (else "link/" is what it leads to)
    bool still_there = false; // dir_done only while the folder is still at
                              // its name in the folder above; else lost
    size_t fds_per_level = 1; // what the tool holds open for each level too
};

using walk_fn = walk_next (*)(walk_entry &e);

// How many folders on the path stay open under these options: as many as
// the descriptor limit leaves room for, at least one, at most 16.  Below
// them a folder's parent is closed while the folder is walked, and found
// again.
size_t walk_open_levels(const walk_options &options);

// The folder above the one open as fd, opened for reading, when it is still
// the folder examined as above; -1 when it is not (moved meanwhile).
[[nodiscard]] int open_parent(int fd, const struct stat &above);

// Walks operand and everything below it; false when fn said stop.
bool walk_tree(const char *operand, const walk_options &options, walk_fn fn);

// The status of e, taken now if it was not yet (a link's target's where
// the walk follows links): null with errno when it can't be.
const struct stat *walk_stat(walk_entry &e);

// Opens the entry of a file visit for reading or as flags say, by its one
// name, following no link it was not reached through, and only when it is
// still the entry examined: -1 with ESTALE when it is not.
int walk_open(const walk_entry &e, int flags);
