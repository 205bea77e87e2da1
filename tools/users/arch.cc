// arch: prints the machine name.
#include "common/output.h"
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

int main()
{
    struct utsname u;
    (void)uname(&u); // cannot fail with a valid buffer
    size_t n = strlen(u.machine);
    if (!write_full(1, u.machine, n) || !write_full(1, "\n", 1)) {
        report_lost_output({"arch: write error"});
        return 1;
    }
    return 0;
}
