// Replacing a file whole.  The new file is written under a passing name:
// a temporary name of its own in the target's directory, which it bears
// only while it is being written.  It is renamed over the target only once
// it is complete, so that a copy that fails leaves the old target as it was.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

// Choices of open_replacement.
enum replace_flags : unsigned {
    // Links at the target (those that may be followed) are followed: the
    // file they lead to is replaced and the links stay, as for a tool that
    // opens its output by name.
    replace_through_links = 1,
    // Where no passing name may be made or renamed (a directory the user
    // may not write, a sticky one holding another's file), the existing
    // file is emptied and written in place instead: the user may write
    // the file, if not its directory, and a failure then leaves it part
    // written rather than whole.
    replace_or_truncate = 2,
    // A link at the target that leads nowhere is replaced itself; without
    // this, it fails with EEXIST.  Never followed to make a file wherever
    // its text points.
    replace_dangling_links = 4,
    // The target is replaced only where the tool could have opened it for
    // writing, as a tool that writes its output in place would: a file
    // the user may not write is refused (EACCES), and the replacement
    // keeps the old file's owner and group.  A file with other names, and
    // one whose owner or group the user can't give, are written in place
    // instead, so that every name keeps seeing the file; so is one whose
    // rename fails as busy, by commit_replacement.
    replace_as_opened = 8,
    // The replacement keeps the old file's permission bits (set-id bits
    // aside) in place of mode, for a tool that sets no mode of its own on
    // a file that exists.
    replace_keeps_mode = 16,
};

// A file on its way to the target.
struct replacement {
    int fd;             // the new content goes here; -1 once closed
    const char *path;   // where owner, mode and times go before the rename
    char *temp;         // the passing name (heap), or null: the target is written itself
    char *resolved;     // the entry the passing name takes the place of, where
                        // the links at the target led (heap), or null
    const char *target; // the path as the tool was given it
    bool keep_attributes; // an existing device, FIFO, socket or kernel file,
                          // written into: it keeps its owner, mode and times
    int dir;            // the folder of the passing name, held open; -1 when none
    int in_place;       // replace_as_opened: the target itself, open for
                        // writing, should the rename fail as busy; -1 when none
    dev_t temp_dev;     // the file made under the passing name
    ino_t temp_ino;
};

// A replacement of a new file that the tool made itself at target, open
// as fd: nothing to rename.
inline replacement made_in_place(int fd, const char *target)
{
    return {fd, target, nullptr, nullptr, target, false, -1, -1, 0, 0};
}

// Links at a target are followed only when they belong to root or to the
// user running the tool: another user's link is taken for a file of its
// own, replaced and never written through, so that a link planted in a
// folder that others may write leads root nowhere.

// stat as the tools that write target look at it: the links at its name
// are followed as above (another user's link is given as itself, a
// non-directory).  -1 with errno, ENOENT also for links that lead nowhere.
[[nodiscard]] int stat_target(const char *target, struct stat &st);

// Opens the file that new content for target goes into:
// - target missing: target itself, created with O_WRONLY | O_CREAT |
//   O_EXCL | create_flags and mode (the tool's own flags; nothing to
//   protect);
// - an existing regular file: a new file under a passing name beside it
//   (".<tag>-<pid>-" and random letters), created with mode and given the
//   old file's security label (and, as replace_as_opened and
//   replace_keeps_mode ask, its owner, group and mode, or written in
//   place);
// - an existing device, FIFO or socket, a file of /proc or /sys, a name
//   for one of this process's own descriptors (/dev/stdout): written in
//   place, without creating or truncating, so that what is written
//   reaches the device and the node stays; the node is opened without
//   following a link (a FIFO without waiting for a reader until it is
//   known to be the one looked at) and only when it is still the node
//   looked at, and one of the process's own descriptors is written
//   through a duplicate of it, at its offset and in its mode;
// - a regular file that is a mount point (a file bound over a file of
//   another file system; one bound from its own file system is not told
//   apart until its rename fails with EBUSY, written in place then only
//   with replace_as_opened): emptied and written in place, as it can't be
//   renamed over;
// - another process's file behind a descriptor link of /proc: replaced
//   by the name the kernel gives it, as a regular file is, when that name
//   still holds it; else (a pipe, a socket, a removed file) written
//   through the link, checked to be that file (a regular one emptied
//   first, a pipe without a reader refused with ENXIO);
// - a directory: fails with EISDIR.
// Anything found at the name other than what was looked at, and another
// user's link (as above), are replaced as a regular file is.  Links that
// lead nowhere fail with EEXIST, unless asked.
// false with errno when nothing could be opened; nothing is left behind.
[[nodiscard]] bool open_replacement(replacement &r, const char *target, const char *tag,
                                    int create_flags, mode_t mode, unsigned flags);

// Gives the file open as fd the security label of the file at from (not
// followed), where from has one and fd's differs; false with errno when
// the label can't be set.  A file system without labels changes nothing.
[[nodiscard]] bool carry_label(int fd, const char *from);

// A link or node to take the place of an existing target.
enum class entry_kind { symlink, hard_link, node };
struct new_entry {
    entry_kind kind;
    const char *text; // the link text, or the existing file a hard link names
    mode_t mode;      // node: type and permission bits
    dev_t device;     // node
};

// Makes entry under a passing name beside target; r.path names it for the
// attributes.  false with errno when it can't be made.
[[nodiscard]] bool make_beside(replacement &r, const char *target, const char *tag,
                               const new_entry &entry);

// Closes r.fd; false with errno when the close failed (the bytes may not
// have reached the file).
[[nodiscard]] bool close_replacement(replacement &r);

// Closes what is still open and renames the passing name over the target;
// false with errno when that fails, the passing name then removed and the
// target as it was.  A replace_as_opened target whose rename fails as busy
// (a file bound over it from its own file system) gets the new content in
// place instead, through the descriptor opened and checked before.  Always
// frees what r holds.
[[nodiscard]] bool commit_replacement(replacement &r);

// While a passing name exists, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove
// it before they end the tool as they would have (one that the tool came
// with ignored stays ignored), so that a stopped tool leaves no hidden
// file behind to fill the device.

// Gives up: closes what is open and removes the passing name, so that the
// target stays as it was.
void drop_replacement(replacement &r);
