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
    if (!write_out(u.machine, n) || !write_out("\n"))
        return report_stdout_error("arch");
    return 0;
}
