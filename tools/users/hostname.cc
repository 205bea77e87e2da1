// hostname: prints or sets the host name.
#include "tools/users/shared/system_name.h"

int main(int argc, char **argv)
{
    return system_name_tool(system_name::host, argc, argv);
}
