// sync: asks the kernel to write all buffered file-system data to disk.
#include <unistd.h>

int main()
{
    sync();
    return 0;
}
