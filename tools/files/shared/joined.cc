// Strings joined into one buffer (see joined.h).
#include "tools/files/shared/joined.h"

#include "common/strings.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

char *join_strings(std::initializer_list<const char *> parts)
{
    // One byte past the parts' lengths for the final NUL: {"a/", "b"} needs 4.
    size_t total = 1;
    for (const char *p : parts)
        total += strlen(p);
    char *buf = static_cast<char *>(malloc(total));
    if (!buf)
        return nullptr;
    size_t at = 0;
    // The NUL set up front makes an empty list give an empty string.
    buf[0] = '\0';
    for (const char *p : parts)
        at += static_cast<size_t>(strcpy_len(buf + at, p));
    return buf;
}

void write_joined(int fd, std::initializer_list<const char *> parts)
{
    char *line = join_strings(parts);
    // With no buffer the parts still go out, but in several writes that other output may come
    // between.
    if (!line) {
        for (const char *p : parts)
            (void)write(fd, p, strlen(p)); // a diagnostic: not checked
        return;
    }
    (void)write(fd, line, strlen(line)); // a diagnostic: not checked
    free(line);
}
