// The refusal to copy or link a file onto itself (see same_file.h).
#include "tools/files/shared/same_file.h"

#include "tools/files/shared/joined.h"

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size;
}

void say_same_file(const char *prefix, const char *source, const char *target)
{
    write_joined(2, {prefix, source, " and ", target, " are the same file.\n"});
}
