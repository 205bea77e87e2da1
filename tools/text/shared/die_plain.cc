// The fatal message of tr and uniq (see die_plain.h).
#include "tools/text/shared/die_plain.h"

#include "common/errout.h"

#include <cstdlib>

void die_plain(const char *msg)
{
    (void)eputs(msg);
    exit(1);
}
