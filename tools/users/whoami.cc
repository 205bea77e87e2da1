// whoami: prints the effective user's name.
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
    if (write(1, line, n + 1) != static_cast<ssize_t>(n + 1)) {
        (void)write(2, "whoami: write error\n", 20);
        return 1;
    }
    return 0;
}
