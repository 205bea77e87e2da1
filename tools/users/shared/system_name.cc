// Printing or setting the host or domain name (see system_name.h).
#include "tools/users/shared/system_name.h"

#include "common/output.h"
#include "platform/root_calls.h"

#include <cerrno>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

// Lengths come from strlen, so the name is passed without its terminator.
static int set_name(system_name which, const char *name)
{
    size_t length = strlen(name);
    errno = 0;
    int result = -1;
    if (running_as_root())
        result = which == system_name::host ? sethostname(name, length) : setdomainname(name, length);
    if (result == 0 || errno == 0)
        return 0;
    // Only EPERM and EINVAL get a message. Any other error returns 1 silently.
    if (errno == EPERM)
        (void)write(2, "must be superuser\n", 18);
    else if (errno == EINVAL)
        (void)write(2, "name too long\n", 14);
    return 1;
}

static int put_name_line(const char *tool, const char *text)
{
    // Text is cut to 79 bytes, leaving room for the newline, so the whole line goes out in one
    // write_out call.
    char line[80];
    // strnlen bounds the scan even if the text runs past 79 bytes.
    size_t n = strnlen(text, sizeof line - 1);
    memcpy(line, text, n);
    line[n] = '\n';
    if (!write_out(line, n + 1))
        return report_stdout_error(tool);
    return 0;
}

int system_name_tool(system_name which, int argc, char **argv)
{
    // Any operand means setting the name. Only the first operand is used.
    if (argc > 1)
        return set_name(which, argv[1]);
    struct utsname u;
    (void)uname(&u); // cannot fail with a valid buffer
    if (which == system_name::host)
        return put_name_line("hostname", u.nodename);
    return put_name_line("domainname", u.domainname);
}
