// What chmod, chown and chgrp tell about each file they change.
#pragma once

struct walk_entry;

// The words and options that shape the telling.
struct change_report {
    const char *prefix; // the tool's, "chmod: "
    const char *what;   // "mode of ", "owner of ", "group of "
    const char *to;     // the operand as the user wrote it
    bool force;         // -f: failures are not said, only counted
    bool changes;       // -c: a line for each change called for
    bool verbose;       // -v: a line for every file
};

// A failure, errno saying why: said unless forced; the status is 1 either
// way.
void report_change_failure(const change_report &r, const char *path);

// A failure for the reason number, as report_change_failure.
void report_change_number(const change_report &r, const char *path, int number);

// A folder of a tree that is no longer the one examined, or could not be
// found again: said as a failure is.
void report_change_lost(const change_report &r, const char *path);

// The visits of a tree walk that are no entry to change: a way back to a
// folder being walked, a folder lost (said unless its folder above says
// it), a folder after its contents (said when they were not all walked).
// true when e was one of them, said as it calls for.
bool report_tree_visit(const change_report &r, const walk_entry &e);

// How one change went: tried says whether a change was called for, failed
// whether it failed (errno says why).
void settle_change(const change_report &r, const char *path, bool tried, bool failed);
