// What chmod, chown and chgrp tell about each file they change.
#include "tools/files/shared/change_report.h"
#include "common/errout.h"
#include "tools/files/shared/file_errors.h"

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
