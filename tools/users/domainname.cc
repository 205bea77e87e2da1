// domainname: prints or sets the domain name.
#include "tools/users/shared/system_name.h"

int main(int argc, char **argv)
{
    return system_name_tool(system_name::domain, argc, argv);
}
