// dirname: prints a path up to its last '/', or "." when it has none.
#include "common/errout.h"
#include "common/output.h"

#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 0;
    const char *path = argv[1];
    const char *slash = strrchr(path, '/');
    const char *dir = slash ? path : ".";
    size_t len = slash ? static_cast<size_t>(slash - path) : 1;
    if (!write_out(dir, len) || !write_out("\n"))
        return report_stdout_error("dirname");
    return 0;
}
