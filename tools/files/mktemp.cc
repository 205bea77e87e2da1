// mktemp: creates a uniquely named file from a template and prints its path.
#include "common/output.h"
#include "platform/tempfile.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

static constexpr char usage_text[] = "usage: mktemp [-q] [-u] template\n";
static constexpr char default_dir[] = "/data/local/tmp";

static bool quiet;
static bool unlink_after;

// Output that can't be written fails the run, with the one line for it
// unless -q asked for silence.
static int lost_output()
{
    return quiet ? 1 : report_stdout_error("mktemp");
}

// The usage text on standard output; a text that can't be written fails.
static int usage(int status)
{
    if (!write_out(usage_text, sizeof usage_text - 1))
        return lost_output();
    return status;
}

static int fail(const char *msg, size_t len)
{
    if (!quiet)
        (void)write(2, msg, len); // the status tells the caller already
    return 1;
}

// dir "/" template, or the template alone when it names its own directory.
static char *make_path(const char *dir, const char *templ)
{
    if (strchr(templ, '/'))
        return strdup(templ);
    size_t dlen = strlen(dir);
    size_t tlen = strlen(templ);
    char *path = static_cast<char *>(malloc(dlen + tlen + 2));
    if (!path)
        return nullptr;
    memcpy(path, dir, dlen);
    path[dlen] = '/';
    memcpy(path + dlen + 1, templ, tlen + 1);
    return path;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage(0);
    const char *dir = getenv("TMPDIR");
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        for (const char *p = argv[i] + 1; *p; ++p) {
            if (*p == 'p') {
                if (p[1]) {
                    dir = p + 1;
                } else {
                    if (i + 1 >= argc)
                        return usage(1); // -p without a directory
                    dir = argv[++i];
                }
                break;
            }
            if (*p == 'q')
                quiet = true;
            else if (*p == 'u')
                unlink_after = true;
            else if (*p != 't')
                return usage(1);
        }
    }
    if (i >= argc)
        return usage(1);
    char *path = make_path(dir ? dir : default_dir, argv[i]);
    if (!path || plat_mkstemp(path) < 0)
        return fail("mktemp: mkstemp failed!\n", 24);
    // The descriptor stays open until the process ends.
    if (unlink_after && unlink(path) != 0)
        return fail("mktemp: unlink failed!\n", 23);
    size_t len = strlen(path);
    if (!write_out(path, len))
        return lost_output();
    return 0;
}
