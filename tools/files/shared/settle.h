// The end of a file's replacement that cp, mv and install share: closed,
// then renamed over the target or given up.
#pragma once
#include "common/replace.h"

// Reports that step (a system call's name) failed on target; errno tells why.
using step_reporter = void (*)(const char *step, const char *target);

enum class settled {
    placed,  // closed and, beside the target, renamed over it
    failed,  // not finished, or the close or rename failed (reported)
    refused, // before_rename said no (and reported why)
};

// Closes r, whose content and attributes (unless !finished) are given,
// and renames the passing name over target once before_rename (when not
// null) agrees; otherwise the passing name goes and the target stays.  A
// target written in place is only closed.  A failed close or rename goes
// to report.  Always frees what r holds.
settled settle_replacement(replacement &r, const char *target, bool finished,
                           step_reporter report, bool (*before_rename)(const char *target));
