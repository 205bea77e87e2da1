// clear: clears the terminal screen.
#include "common/output.h"
#include <unistd.h>

int main()
{
    if (!write_out("\033[H\033[J", 6))
        return report_stdout_error("clear");
    return 0;
}
