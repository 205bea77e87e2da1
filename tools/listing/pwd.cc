// pwd: prints the current directory, or "." when it can't be found.
#include <cstring>
#include <unistd.h>

int main()
{
    char path[4097];
    if (!getcwd(path, 4096)) {
        (void)write(1, ".\n", 2);
        return 0;
    }
    size_t n = strlen(path);
    path[n] = '\n';
    (void)write(1, path, n + 1);
    return 0;
}
