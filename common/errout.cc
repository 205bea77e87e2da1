// Standard-error output, fatal exits and the error-number texts.
#include "common/errout.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

ssize_t eputs(const char *s)
{
    return write(2, s, strlen(s));
}

ssize_t eputs_nl(const char *s)
{
    (void)eputs(s); // diagnostics are not checked
    // The result is the newline's write alone, as with report.
    return write(2, "\n", 1);
}

void die(const char *msg)
{
    (void)eputs_nl(msg);
    exit(1);
}

// Each part goes out in its own write call.
ssize_t report(std::string_view prefix, const char *name, const char *msg)
{
    (void)write(2, prefix.data(), prefix.size());
    if (name) {
        (void)write(2, name, strlen(name));
        (void)write(2, ": ", 2);
    }
    (void)write(2, msg, strlen(msg));
    return write(2, "\n", 1);
}

// Here EACCES reads as a denied directory search, and a number without a row reads as unknown
// error.
constexpr errno_text warn_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_efault, err_eexist,
    err_enotdir, err_enospc, err_erofs, err_enametoolong, err_eloop, err_emfile,
};

void warn_errno(std::string_view prefix, const char *name)
{
    report_errno_line(prefix, name, warn_table);
}

void usage_exit(const char *text)
{
    size_t n = strlen(text);
    (void)write(2, text, n);
    // An empty text, or one without its own newline, gets one; a text never ends with two.
    if (n == 0 || text[n - 1] != '\n')
        (void)write(2, "\n", 1);
    exit(1);
}
