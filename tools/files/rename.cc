// rename: gives a file a new name, one system call.
#include "tools/files/shared/call_status.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 0; // anything but two operands does nothing
    return call_status(rename(argv[1], argv[2]));
}
