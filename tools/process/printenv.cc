// printenv: prints the environment, or the values of the named variables.
#include "common/output.h"

#include <cstdlib>

int main(int argc, char **argv, char **envp)
{
    if (argc < 2) {
        for (char **entry = envp; *entry; ++entry) {
            if (!write_out(*entry) || !write_out("\n", 1))
                return report_stdout_error("printenv");
        }
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char *value = getenv(argv[i]);
        if ((value && !write_out(value)) || !write_out("\n", 1))
            return report_stdout_error("printenv");
    }
    return 0;
}
