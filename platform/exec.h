// execvp in place of the system library's where PATH is unset: the
// device's library then searches its own system directories, where the
// build machine's would search /bin and /usr/bin, so every launcher carries
// the device's default itself and behaves alike.
#pragma once

// The directories searched for a command when PATH is unset.
inline constexpr char default_command_path[] = "/system/bin:/system/xbin:/vendor/bin";

// execvp(file, argv), searching default_command_path when PATH is unset.
// Returns only on failure, with errno set.
int plat_execvp(const char *file, char *const argv[]);
