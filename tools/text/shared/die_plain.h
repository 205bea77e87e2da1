// The fatal message of tr and uniq.
#pragma once
#include "common/errout.h"

// Writes msg, which ends in its own "\n", and exits with status 1: the
// usage form of common/errout.h, under the name the two tools use.
[[noreturn]] inline void die_plain(const char *msg)
{
    usage_exit(msg);
}
