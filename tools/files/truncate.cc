// truncate: sets existing files to a given size.
#include "common/errout.h"
#include "common/numtext.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

static constexpr char usage_text[] = "usage: truncate size filename [filename...]\n";

// Each text carries its newline.
static constexpr errno_text error_texts[] = {
    {ENOENT, "no such file or directory\n"},
    {EIO, "I/O error\n"},
    {EACCES, "permission denied\n"},
    {ENOTDIR, "not a directory\n"},
    {EISDIR, "is a directory\n"},
    {EROFS, "read-only file system\n"},
    {ENAMETOOLONG, "file name too long\n"},
    {ELOOP, "too many symbolic links\n"},
};

static void report_failure(const char *path)
{
    // "strange error" for the rest, because scripts match that text.
    const char *text = errno_text_or(error_texts, errno, "strange error\n");
    (void)write(2, "truncate: ", 10); // diagnostics are not checked
    (void)write(2, path, strlen(path));
    (void)write(2, ": ", 2);
    (void)write(2, text, strlen(text));
}

int main(int argc, char **argv)
{
    uint64_t size = 0;
    // Status 0 after the usage text and after failures too, on purpose:
    // the scripts that call it rely on that.
    // Decimal digits only, and a value that fits in 64 bits (a larger one
    // would wrap to a smaller size).  An empty size is 0 on purpose:
    // scripts empty files with it.
    if (argc < 3 || !parse_decimal(argv[1], UINT64_MAX, size)) {
        (void)write(2, usage_text, sizeof usage_text - 1);
        return 0;
    }
    for (int i = 2; i < argc; ++i)
        if (truncate(argv[i], static_cast<off_t>(size)) != 0)
            report_failure(argv[i]);
    return 0;
}
