// The usage line of cmp and strings (see named_usage.h).
#include "tools/text/shared/named_usage.h"

#include "common/errout.h"

#include <cstdlib>

void named_usage(const char *program, const char *rest)
{
    (void)eputs(program);
    (void)eputs(": usage: ");
    (void)eputs(program);
    (void)eputs(rest);
    exit(1);
}
