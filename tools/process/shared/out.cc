// Standard output of the process tools (see out.h).
#include "tools/process/shared/out.h"

#include "common/errout.h"

#include <cstring>
#include <unistd.h>

bool write_out(const char *s, size_t n)
{
    return write(1, s, n) == static_cast<ssize_t>(n);
}

bool write_out_str(const char *s)
{
    return write_out(s, strlen(s));
}

int report_write_error(const char *prefix)
{
    (void)report(prefix, nullptr, "write error"); // nothing more to do when this fails too
    return 1;
}
