// pwd: prints the current directory, or "." when it can't be found.
#include "common/errout.h"
#include "common/output.h"

#include <cstring>
#include <unistd.h>

int main()
{
    char path[4097];
    const char *line = ".\n";
    size_t n = 2;
    if (getcwd(path, 4096)) {
        n = strlen(path);
        path[n++] = '\n';
        line = path;
    }
    if (!write_out(line, n))
        return report_stdout_error("pwd");
    return 0;
}
