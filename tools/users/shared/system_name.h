// Printing or setting the host or domain name, as hostname and domainname do.
#pragma once

enum class system_name { host, domain };

// The whole of either tool: with an operand, sets the name to it and
// returns 0, or 1 with "must be superuser" (EPERM), "name too long"
// (EINVAL) or no message for any other error; without one, writes the
// name and "\n" in one call (cut to 79 bytes, more than a name can hold),
// or reports the lost output with report_stdout_error and returns 1.
int system_name_tool(system_name which, int argc, char **argv);
