// clear: clears the terminal screen.
#include "common/output.h"
#include <unistd.h>

int main()
{
    if (!write_full(1, "\033[H\033[J", 6)) {
        report_lost_output({"clear: write error"});
        return 1;
    }
    return 0;
}
