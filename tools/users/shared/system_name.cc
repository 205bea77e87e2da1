// Setting the host or domain name (see system_name.h).
#include "tools/users/shared/system_name.h"

#include "common/errout.h"
#include "common/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

int set_system_name(int (*setter)(const char *, size_t), const char *name)
{
    errno = 0;
    if (setter(name, strlen(name)) == 0 || errno == 0)
        return 0;
    if (errno == EPERM)
        (void)write(2, "must be superuser\n", 18);
    else if (errno == EINVAL)
        (void)write(2, "name too long\n", 14);
    return 1;
}

int put_name_line(const char *tool, const char *text)
{
    char line[80];
    size_t n = strnlen(text, sizeof line - 1);
    memcpy(line, text, n);
    line[n] = '\n';
    if (!write_out(line, n + 1))
        return report_stdout_error(tool);
    return 0;
}
