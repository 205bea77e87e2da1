// mkdir: creates directories with a mode, optionally with their parents.
#include "common/output.h"
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/make_dirs.h"
#include "tools/files/shared/mode.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

constexpr char prefix[] = "mkdir: ";

constexpr char usage_text[] =
    "Usage: mkdir [-pv] [-m mode] directory...\n"
    "  -p\tno error if existing, make parent directories as needed\n"
    "  -m\tset permission mode (as in chmod), not rwxrwxrwx - umask\n"
    "  -v\tprint a message for each created directory\n";

// The usage text goes to standard output, and the run ends with status 0
// (1 when the text could not be written).
[[noreturn]] static void usage()
{
    write_out_or_die("mkdir", usage_text, sizeof usage_text - 1);
    exit(0);
}

// Folds one -m expression into the mode reached so far.
static mode_t fold_mode(const char *text, mode_t mode)
{
    mode_change change;
    if (const char *msg = parse_mode(text, change))
        die_prefixed(prefix, msg);
    return static_cast<mode_t>(apply_change(change, mode));
}

int main(int argc, char **argv)
{
    mode_t old = umask(0);
    if (argc < 2)
        usage();
    mode_t mode = 0777 - old;
    bool parents = false;
    dir_reporter reporter{prefix, shared_errno_table, std::size(shared_errno_table), false, false};
    for (int i = 1; i < argc; ++i) {
        char *word = argv[i];
        if (word[0] == '-' && word[1]) {
            // Each 'm' takes the next argument not yet taken.
            int next = i + 1;
            for (const char *c = word + 1; *c; ++c) {
                if (*c == '-') {
                    if (strcmp(word, "--parent") == 0)
                        parents = true;
                    else if (strcmp(word, "--verbose") == 0)
                        reporter.verbose = true;
                    else if (strcmp(word, "--") != 0)
                        usage();
                    break;
                }
                if (*c == 'm') {
                    if (next >= argc)
                        usage();
                    mode = fold_mode(argv[next++], mode);
                } else if (*c == 'p') {
                    parents = true;
                } else if (*c == 'v') {
                    reporter.verbose = true;
                } else {
                    usage();
                }
            }
            i = next - 1;
            continue;
        }
        if (word[0] == '-')
            continue; // a lone "-"
        if (parents)
            (void)make_parents(reporter, word, mode, true); // reported where it failed
        else
            (void)make_dir(reporter, word, mode, false, word);
    }
    return exit_status;
}
