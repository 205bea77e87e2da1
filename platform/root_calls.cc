// The calls that only root may make (see root_calls.h).
#include "platform/root_calls.h"

#include <cerrno>
#include <unistd.h>

bool running_as_root()
{
    if (geteuid() == 0)
        return true;
    errno = EPERM;
    return false;
}
