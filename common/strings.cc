// Routines on NUL-terminated strings (see strings.h).
#include "common/strings.h"

#include "common/output.h"

#include <cstring>

// Counts with strlen and copies exactly that many bytes, so dst gets no terminator; a null dst
// lets a caller learn the length first and copy on a second call.
int32_t copy_str_ret_len(char *dst, const char *src)
{
    int32_t n = static_cast<int32_t>(strlen(src));
    if (dst)
        memcpy(dst, src, static_cast<size_t>(n));
    return n;
}

int32_t strcpy_len(char *dst, const char *src)
{
    size_t n = strlen(src);
    memcpy(dst, src, n + 1);
    return static_cast<int32_t>(n);
}

bool put_line(char *s)
{
    size_t n = strlen(s);
    // The newline takes the NUL's place, so s is no longer terminated afterwards and needs no
    // spare byte.
    s[n] = '\n';
    return write_full(1, s, n + 1);
}

int32_t last_index_of(const char *text, char c)
{
    int32_t found = -1;
    int32_t i = 0;
    for (; text[i]; ++i)
        if (static_cast<unsigned char>(text[i]) == static_cast<unsigned char>(c))
            found = i;
    // With no match i has reached the terminator: "abc" and '/' give 3, which last_name reads as
    // the NUL and so returns all of path.
    return found >= 0 ? found : i;
}

size_t without_trailing_slashes(const char *path)
{
    size_t len = strlen(path);
    // "a//" gives 1 and "//" gives 1, the first byte always staying.
    while (len > 1 && path[len - 1] == '/')
        --len;
    return len;
}

const char *last_name(const char *path)
{
    int32_t slash = last_index_of(path, '/');
    return path[slash] == '/' ? path + slash + 1 : path;
}

const char *command_name(const char *arg0)
{
    return arg0 ? last_name(arg0) : "";
}
