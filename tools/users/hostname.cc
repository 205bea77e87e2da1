// hostname: prints or sets the host name.
#include "tools/users/shared/system_name.h"

#include <sys/utsname.h>
#include <unistd.h>

static int set_host(const char *name, size_t len)
{
    return sethostname(name, len);
}

int main(int argc, char **argv)
{
    if (argc > 1)
        return set_system_name(set_host, argv[1]);
    struct utsname u;
    (void)uname(&u); // cannot fail with a valid buffer
    return put_name_line("hostname", u.nodename);
}
