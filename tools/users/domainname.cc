// domainname: prints or sets the domain name.
#include "tools/users/shared/system_name.h"

#include <sys/utsname.h>
#include <unistd.h>

static int set_domain(const char *name, size_t len)
{
    return setdomainname(name, len);
}

int main(int argc, char **argv)
{
    if (argc > 1)
        return set_system_name(set_domain, argv[1]);
    struct utsname u;
    (void)uname(&u); // cannot fail with a valid buffer
    return put_name_line("domainname", u.domainname);
}
