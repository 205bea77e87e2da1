// link: makes a hard link; a symbolic link is linked itself, not followed.
#include "tools/files/shared/call_status.h"

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 0; // anything but two operands does nothing
    return call_status(linkat(AT_FDCWD, argv[1], AT_FDCWD, argv[2], 0));
}
