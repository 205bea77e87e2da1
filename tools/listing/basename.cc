// basename: prints the text after a path's last '/', without a given suffix.
#include "common/errout.h"
#include "common/output.h"
#include "common/strings.h"

#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 0;
    const char *name = last_name(argv[1]);
    size_t len = strlen(name);
    if (argc > 2) {
        size_t slen = strlen(argv[2]);
        // The suffix is cut even when it is the whole name.
        if (slen > 0 && slen <= len && memcmp(name + len - slen, argv[2], slen) == 0)
            len -= slen;
    }
    if (!write_out(name, len) || !write_out("\n"))
        return report_stdout_error("basename");
    return 0;
}
