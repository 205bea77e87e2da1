// Standard output of the process tools (see out.h).
#include "tools/process/shared/out.h"

#include "common/errout.h"
#include "common/output.h"

#include <cstring>
#include <unistd.h>

bool write_out(const char *s, size_t n)
{
    return write_full(1, s, n);
}

bool write_out_str(const char *s)
{
    return write_out(s, strlen(s));
}

int report_write_error(const char *prefix)
{
    report_lost_output({prefix, "write error"});
    return 1;
}
