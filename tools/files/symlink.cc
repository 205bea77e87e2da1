// symlink: makes a symbolic link NAME whose content is TARGET.
#include "tools/files/shared/call_status.h"

#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 0; // anything but two operands does nothing
    return call_status(symlink(argv[1], argv[2]));
}
