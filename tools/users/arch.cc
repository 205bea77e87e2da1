// arch: prints the machine name.
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

int main()
{
    struct utsname u;
    (void)uname(&u); // cannot fail with a valid buffer
    size_t n = strlen(u.machine);
    if (write(1, u.machine, n) != static_cast<ssize_t>(n) || write(1, "\n", 1) != 1) {
        (void)write(2, "arch: write error\n", 18);
        return 1;
    }
    return 0;
}
