// The passing names that were all taken (see names_taken.h).
#include "common/names_taken.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/uio.h>

static char taken_dir[PATH_MAX];

int names_taken_in(const char *dir)
{
    size_t n = strlen(dir);
    if (n >= sizeof taken_dir)
        n = sizeof taken_dir - 1; // the folder's start still says where
    memcpy(taken_dir, dir, n);
    taken_dir[n] = '\0';
    return err_names_taken;
}

bool report_names_taken(std::string_view prefix)
{
    if (errno != err_names_taken)
        return false;
    const char *dir = taken_dir[0] ? taken_dir : "./";
    iovec pieces[] = {
        {const_cast<char *>(prefix.data()), prefix.size()},
        {const_cast<char *>("every temporary name tried in '"), 31},
        {const_cast<char *>(dir), strlen(dir)},
        {const_cast<char *>("' was taken\n"), 12},
    };
    (void)writev(2, pieces, 4); // a diagnostic: not checked
    return true;
}
