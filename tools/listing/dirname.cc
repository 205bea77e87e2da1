// dirname: prints a path up to its last '/', or "." when it has none.
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 0;
    const char *path = argv[1];
    const char *slash = strrchr(path, '/');
    if (slash)
        (void)write(1, path, static_cast<size_t>(slash - path));
    else
        (void)write(1, ".", 1);
    (void)write(1, "\n", 1);
    return 0;
}
