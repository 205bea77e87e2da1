// execvp in place of the system library's, so that every launcher behaves
// as the device's library does whichever library a tool is linked with:
// - where PATH is unset, the device's library searches its own system
//   directories, where the build machine's would search /bin and /usr/bin;
// - a file that the kernel refuses as no executable it knows (ENOEXEC: a
//   script without "#!") is run by the device's shell, which musl would not
//   do at all and glibc would do with /bin/sh.
#pragma once

#include <unistd.h>

// The directories searched for a command when PATH is unset.
inline constexpr char default_command_path[] = "/system/bin:/system/xbin:/vendor/bin";

// The shell that runs a file the kernel can't execute.
inline constexpr char script_shell[] = "/system/bin/sh";

// execvp(file, argv): file itself when it holds a '/', else the first
// directory of PATH (default_command_path when PATH is unset; an empty
// entry is the current directory) from which it starts. Returns only on
// failure, with errno set: EACCES when some directory denied the command
// and none had it, ENOENT when none had it, ENOEXEC when the shell for a
// file the kernel refused could not be started either.
int plat_execvp(const char *file, char *const argv[]);

// fork for a tool, which runs one thread: the child without the library's
// fork handlers and the locks it takes for other threads (musl's fork
// carries its thread locks into every tool that starts a program, for
// nothing).
inline pid_t plat_fork()
{
    return _Fork();
}
