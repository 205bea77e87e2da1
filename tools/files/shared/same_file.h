// The refusal to copy or link a file onto itself, shared by cp, mv,
// install and ln.
#pragma once
#include <sys/stat.h>

// True when a and b describe one file: the same device, inode and size.
[[nodiscard]] bool same_file(const struct stat &a, const struct stat &b);

// prefix, source, " and ", target and " are the same file.\n" to standard
// error in one write.
void say_same_file(const char *prefix, const char *source, const char *target);
