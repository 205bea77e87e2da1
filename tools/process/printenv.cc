// printenv: prints the environment, or the values of the named variables.
#include "tools/process/shared/out.h"

#include <cstdlib>

constexpr char prefix[] = "printenv: ";

int main(int argc, char **argv, char **envp)
{
    if (argc < 2) {
        for (char **entry = envp; *entry; ++entry) {
            if (!write_out_str(*entry) || !write_out("\n", 1))
                return report_write_error(prefix);
        }
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char *value = getenv(argv[i]);
        if ((value && !write_out_str(value)) || !write_out("\n", 1))
            return report_write_error(prefix);
    }
    return 0;
}
