// The usage line of the tools that name themselves by argument zero.
#pragma once

// Writes program, ": usage: ", program again and rest (which ends in its
// own "\n"), and exits with status 1.
[[noreturn]] void named_usage(const char *program, const char *rest);
