// What chmod, chown and chgrp tell about each file they change.
#include "tools/files/shared/change_report.h"
#include "common/errout.h"
#include "common/walk.h"
#include "tools/files/shared/file_errors.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// The operand is shown as the user wrote it, never as a number.
static void write_report_line(const change_report &r, const char *path)
{
    (void)write(2, r.what, strlen(r.what)); // diagnostics are not checked
    (void)write(2, path, strlen(path));
    (void)write(2, " changed to ", 12);
    (void)write(2, r.to, strlen(r.to));
    (void)write(2, "\n", 1);
}

void report_change_failure(const change_report &r, const char *path)
{
    if (!r.force)
        report_errno_shared(r.prefix, path);
    else
        exit_status = 1; // quiet, but the failure still shows in the status
}

void report_change_lost(const change_report &r, const char *path)
{
    if (!r.force)
        (void)report(r.prefix, path, "changed while being changed");
    exit_status = 1;
}

void report_change_number(const change_report &r, const char *path, int number)
{
    errno = number;
    report_change_failure(r, path);
}

bool report_tree_visit(const change_report &r, const walk_entry &e)
{
    switch (e.kind) {
    case walk_kind::cycle:
        return true;
    case walk_kind::lost:
        if (e.error != 0) // else said with the folder above
            report_change_lost(r, e.path);
        return true;
    case walk_kind::dir_done:
        // Changed itself already; what is below it was not.
        if (e.error != 0)
            report_change_number(r, e.path, e.error);
        return true;
    default:
        return false;
    }
}

void settle_change(const change_report &r, const char *path, bool tried, bool failed)
{
    if (tried) {
        if (failed)
            report_change_failure(r, path);
        if (r.changes || r.verbose)
            write_report_line(r, path);
    } else if (r.verbose) {
        write_report_line(r, path);
    }
}
