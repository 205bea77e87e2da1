// whoami: prints the effective user's name.
#include "common/output.h"
#include "platform/users.h"

#include <cstring>
#include <unistd.h>

int main()
{
    passwd *pw = plat_getpwuid(geteuid());
    if (!pw)
        return 1;
    pw_fill_defaults(pw);
    // The line is built in our own buffer, never in the database's record.
    char line[80];
    size_t n = strlen(pw->pw_name);
    if (n >= sizeof line)
        return 1;
    memcpy(line, pw->pw_name, n);
    line[n] = '\n';
    if (!write_out(line, n + 1))
        return report_stdout_error("whoami");
    return 0;
}
