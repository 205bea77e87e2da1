// printenv: prints the environment, or the values of the named variables.
#include "common/output.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv, char **envp)
{
    if (argc < 2) {
        for (char **entry = envp; *entry; ++entry) {
            if (!write_out(*entry) || !write_out("\n", 1))
                return report_stdout_error("printenv");
        }
        return 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // A name with '=' is never set (glibc would match the entry "A=B=x"
        // for the name "A=B", musl nothing): no line for it.
        if (strchr(argv[i], '=')) {
            status = 1;
            continue;
        }
        const char *value = getenv(argv[i]);
        if ((value && !write_out(value)) || !write_out("\n", 1))
            return report_stdout_error("printenv");
    }
    return status;
}
