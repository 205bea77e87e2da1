// which: prints where commands are found along PATH.
#include "common/errout.h"
#include "common/output.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

constexpr char prefix[] = "which: ";

static bool all_hits = false;
static int hits = 0;

enum class probe { missing, found, failed };

// dir "/" name: found when stat succeeds (any type of file), and then
// printed.  The candidate's buffer lives for this one try.
static probe try_candidate(std::string_view dir, const char *name)
{
    size_t name_len = strlen(name);
    size_t length = dir.size() + 1 + name_len;
    char *candidate = static_cast<char *>(malloc(length + 1));
    if (!candidate) {
        (void)report(prefix, nullptr, "out of virtual memory");
        return probe::failed;
    }
    memcpy(candidate, dir.data(), dir.size());
    candidate[dir.size()] = '/';
    memcpy(candidate + dir.size() + 1, name, name_len + 1);
    struct stat st;
    probe result = probe::missing;
    if (stat(candidate, &st) == 0) {
        candidate[length] = '\n';
        result = write_out(candidate, length + 1) ? probe::found : probe::failed;
        if (result == probe::failed)
            (void)report_stdout_error("which");
    }
    free(candidate);
    return result;
}

// Every directory of path in order (an empty one is the root); stops at
// the first hit unless -a was given.  false after a failure.
static bool search(const char *path, const char *name)
{
    if (!path)
        return true;
    std::string_view rest = path;
    for (;;) {
        size_t colon = rest.find(':');
        probe result = try_candidate(rest.substr(0, colon), name);
        if (result == probe::failed)
            return false;
        if (result == probe::found) {
            ++hits;
            if (!all_hits)
                return true;
        }
        if (colon == std::string_view::npos)
            return true;
        rest.remove_prefix(colon + 1);
    }
}

int main(int argc, char **argv)
{
    const char *path = getenv("PATH");
    if (argc < 2)
        return 1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-a") == 0)
            all_hits = true;
        else if (!search(path, argv[i]))
            return 1;
    }
    return hits > 0 ? 0 : 1;
}
