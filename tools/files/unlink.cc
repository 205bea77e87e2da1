// unlink: removes the names given, one system call each.
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (unlink(argv[i]) != 0) {
            (void)write(2, "fail: ", 6); // diagnostics are not checked
            (void)write(2, argv[i], strlen(argv[i]));
            (void)write(2, "\n", 1);
        }
    }
    return 0;
}
