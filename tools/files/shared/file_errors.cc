// Error routines that several file tools share (see file_errors.h).
#include "tools/files/shared/file_errors.h"

#include <cstdlib>
#include <unistd.h>

void report_errno_shared(std::string_view prefix, const char *name)
{
    report_errno_line(prefix, name, shared_errno_table);
    exit_status = 1;
}

void die_errno(std::string_view prefix, const char *name)
{
    report_errno_shared(prefix, name);
    exit(1);
}

void die_prefixed(std::string_view prefix, const char *msg)
{
    (void)report(prefix, nullptr, msg);
    exit(1);
}
