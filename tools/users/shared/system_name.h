// Setting the host or domain name, as hostname and domainname do.
#pragma once
#include <cstddef>

// Sets the name through setter (sethostname or setdomainname) and returns
// the exit status: 0, or 1 with "must be superuser" (EPERM), "name too
// long" (EINVAL) or no message for any other error.
int set_system_name(int (*setter)(const char *, size_t), const char *name);

// Writes text (cut to 79 bytes, more than a name can hold) and "\n" in one
// call; 1 after report_stdout_error(tool) when that fails.
int put_name_line(const char *tool, const char *text);
