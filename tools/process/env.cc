// env: runs a command in a changed environment, or prints the environment.
#include "common/errout.h"
#include "common/output.h"
#include "common/strings.h"
#include "platform/exec.h"
#include "platform/putenv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern char **environ;

constexpr char prefix[] = "env: ";
constexpr char missing_name[] = "env: option requires argument: -u\n";

constexpr errno_text env_errors[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces_plain,
    err_enotdir, err_enametoolong, err_eloop,
};

static void clear_environment()
{
    if (environ)
        environ[0] = nullptr;
}

static void set_variable(char *word)
{
    if (plat_putenv(word) != 0) {
        report_errno_line(prefix, nullptr, env_errors);
        exit(1);
    }
}

static void remove_variable(const char *name)
{
    if (unsetenv(name) != 0) {
        (void)report(prefix, name, "invalid variable name");
        exit(1);
    }
}

// Starts the command; when it can't start, says why and ends as shells do:
// 127 when it was not found, 126 when it was found but could not run.
[[noreturn]] static void run_command(char **command)
{
    plat_execvp(command[0], command);
    int number = errno;
    report_errno_line(prefix, command[0], env_errors);
    exit(number == ENOENT || number == ENOTDIR ? 127 : 126);
}

// Each entry and "\n" in one write; the entry's NUL becomes the "\n".
static int print_environment()
{
    for (char **entry = environ; entry && *entry; ++entry) {
        if (!put_line(*entry))
            return report_stdout_error("env");
    }
    return 0;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        char *word = argv[i];
        if (word[0] != '-') {
            if (!strchr(word, '='))
                run_command(argv + i);
            set_variable(word);
            continue;
        }
        if (word[1] == '\0')
            clear_environment();
        for (const char *letter = word + 1; *letter; ++letter) {
            if (*letter == 'i') {
                clear_environment();
            } else if (*letter == 'u') {
                const char *name = letter + 1;
                if (*name == '\0') {
                    if (i + 1 >= argc) {
                        (void)eputs(missing_name);
                        return 1;
                    }
                    name = argv[++i];
                }
                remove_variable(name);
                break;
            }
        }
    }
    return print_environment();
}
