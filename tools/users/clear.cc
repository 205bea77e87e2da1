// clear: clears the terminal screen.
#include <unistd.h>

int main()
{
    if (write(1, "\033[H\033[J", 6) != 6) {
        (void)write(2, "clear: write error\n", 19);
        return 1;
    }
    return 0;
}
