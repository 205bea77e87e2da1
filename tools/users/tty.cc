// tty: prints the name of the terminal on standard input, or reports by status.
#include "common/output.h"
#include "platform/tty.h"

#include <cstring>
#include <unistd.h>

static bool is_silent(const char *arg)
{
    return strncmp(arg, "-s", 2) == 0 || strcmp(arg, "--quiet") == 0 || strcmp(arg, "--silent") == 0;
}

int main(int argc, char **argv)
{
    const char *name = plat_ttyname(0);
    if (argc > 1 && is_silent(argv[1]))
        return name ? 0 : 1;
    if (!name) {
        (void)write(2, "not a tty\n", 10);
        return 1;
    }
    char line[4097];
    size_t n = strlen(name);
    memcpy(line, name, n);
    line[n] = '\n';
    if (!write_out(line, n + 1))
        return report_stdout_error("tty");
    return 0;
}
