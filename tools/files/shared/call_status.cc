// The ending that rename, symlink and link share (see call_status.h).
#include "tools/files/shared/call_status.h"

#include <unistd.h>

int call_status(int rc)
{
    if (rc == 0)
        return 0;
    (void)write(2, "fail\n", 5); // the status tells the caller already
    return 1;
}
