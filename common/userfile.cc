// Whole-file reading, field splitting and the user and group files.
#include "common/userfile.h"

#include "common/fd.h"
#include "common/numtext.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// With *buf null, a buffer of st_size + 1 bytes is allocated and handed to the caller to free;
// otherwise the caller's buffer is used, and it needs room for *size bytes plus the NUL. The
// file's content is read with a single call, then terminated; 0 on success, -1 on failure.
int32_t read_whole_file(const char *path, char **buf, int64_t *size)
{
    struct stat st;
    int fd = open_regular_file(path, st);
    if (fd < 0)
        return -1;
    bool allocated = false;
    if (!*buf) {
        // A regular file: its status has its size.  No size whose extra
        // byte would overflow the allocation.
        off_t end = st.st_size;
        if (end < 0 || end >= INT64_MAX / 2) {
            close_keeping_errno(fd);
            return -1;
        }
        char *p = static_cast<char *>(malloc(static_cast<size_t>(end) + 1));
        if (!p) {
            close_keeping_errno(fd);
            return -1;
        }
        *buf = p;
        *size = end;
        allocated = true;
    }
    // A caller-given negative size is refused before it is converted for read.
    if (*size < 0) {
        close_keeping_errno(fd);
        return -1;
    }
    // *size then becomes the count that this one read returned.
    ssize_t n = read(fd, *buf, static_cast<size_t>(*size));
    if (n < 0) {
        if (allocated) {
            free(*buf);
            *buf = nullptr;
        }
        close_keeping_errno(fd);
        return -1;
    }
    (*buf)[n] = '\0';
    *size = n;
    // A failing close fails the whole read: a buffer allocated here is freed, while a caller's
    // buffer stays the caller's.
    if (close(fd) != 0) {
        if (allocated) {
            free(*buf);
            *buf = nullptr;
        }
        return -1;
    }
    return 0;
}

// Each separator in s becomes a NUL, and the array points into s, so s must outlive it and the
// caller frees only the array. Fields start at index first, with spare extra slots, so first may
// not exceed spare. Example: "a:b" with spare 1 and first 1 fills slots 1 and 2 and sets *count to
// 3, leaving slot 0 free.
char **split_fields(char *s, char sep, int32_t *count, int32_t spare, int32_t first)
{
    int32_t pieces = 1;
    for (const char *p = s; *p; ++p)
        if (*p == sep)
            ++pieces;
    char **fields = static_cast<char **>(malloc(sizeof(char *) * static_cast<size_t>(spare + pieces)));
    if (!fields)
        return nullptr;
    int32_t i = first;
    fields[i++] = s;
    for (char *p = s; *p; ++p) {
        if (*p == sep) {
            *p = '\0';
            fields[i++] = p + 1;
        }
    }
    *count = i;
    return fields;
}

// The line of a user or group file that matches; its fields through
// *fields (the caller frees it and the buffer), or null.
static char **find_line(const char *path, int want_fields, int field, const char *name, int64_t id,
                        char **file_buf)
{
    char *buf = nullptr;
    int64_t size = 0;
    if (read_whole_file(path, &buf, &size) < 0)
        return nullptr;
    int32_t line_count = 0;
    // Only lines with exactly want_fields fields can match, so a blank line, which splits into one
    // field, is passed over.
    char **lines = split_fields(buf, '\n', &line_count, 0, 0);
    if (!lines) {
        free(buf);
        return nullptr;
    }
    for (int32_t i = 0; i < line_count; ++i) {
        int32_t n = 0;
        char **f = split_fields(lines[i], ':', &n, 0, 0);
        // An allocation failure ends the search, which then reports no match, as a missing line
        // does.
        if (!f)
            break;
        bool match = n == want_fields &&
                     (field == field_name ? strcmp(f[field_name], name) == 0 : atoi_sat(f[field_id]) == id);
        if (match) {
            // The lines array goes, but buf is handed out through *file_buf because the fields
            // returned point into it.
            free(lines);
            *file_buf = buf;
            return f;
        }
        free(f);
    }
    free(lines);
    free(buf);
    return nullptr;
}

// One record of each kind serves every lookup, so each call overwrites the last and a returned
// pointer holds only until the next lookup of that kind.
static passwd passwd_record;
static group group_record;

passwd *passwd_lookup(int field, const char *name, int64_t id)
{
    char *buf = nullptr;
    char **f = find_line(passwd_path, 7, field, name, id, &buf);
    if (!f)
        return nullptr;
    // The name is duplicated because buf is freed before returning; the other text fields stay
    // null from the value-initialisation.
    char *copy = strdup(f[field_name]);
    passwd *result = nullptr;
    if (copy) {
        passwd_record = passwd{};
        passwd_record.pw_name = copy;
        passwd_record.pw_uid = static_cast<uid_t>(atoi_sat(f[field_id]));
        // The group id is the fourth of the seven fields.
        passwd_record.pw_gid = static_cast<gid_t>(atoi_sat(f[3]));
        result = &passwd_record;
    }
    free(f);
    free(buf);
    return result;
}

group *group_lookup_by(int field, const char *name, int64_t id)
{
    char *buf = nullptr;
    // Group lines must have four fields; members and the other fields stay null.
    char **f = find_line(group_path, 4, field, name, id, &buf);
    if (!f)
        return nullptr;
    char *copy = strdup(f[field_name]);
    group *result = nullptr;
    if (copy) {
        group_record = group{};
        group_record.gr_name = copy;
        group_record.gr_gid = static_cast<gid_t>(atoi_sat(f[field_id]));
        result = &group_record;
    }
    free(f);
    free(buf);
    return result;
}
