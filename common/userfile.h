// Whole-file reading, field splitting and the user and group files.
#pragma once
#include <cstdint>
#include <grp.h>
#include <pwd.h>

inline constexpr const char passwd_path[] = "/system/etc/passwd";
inline constexpr const char group_path[] = "/system/etc/group";

// Reads a whole file into a heap buffer with a NUL after the bytes read.
// *buf null: the size is the file's, from its status, and the buffer is
// allocated; else *size is the capacity of the caller's buffer.  -1 on any
// failure, and for a path that is no regular file (see open_regular_file),
// with nothing left allocated.
int32_t read_whole_file(const char *path, char **buf, int64_t *size);

// Splits s in place at every sep; heap array of the pieces (the caller
// frees it), their count through *count; null when allocation fails.
char **split_fields(char *s, char sep, int32_t *count, int32_t spare, int32_t first);

// The field that a lookup below matches, numbered as in both files: the
// name, or the numeric id (user id or group id).
enum lookup_field : int { field_name = 0, field_id = 2 };

// First line of the passwd file with exactly 7 fields whose name equals
// name (field_name) or whose user id equals id (field_id); fills and
// returns a static record (name, uid, gid), or null.
passwd *passwd_lookup(int field, const char *name, int64_t id);

// The same over the group file (exactly 4 fields, name or group id).
group *group_lookup_by(int field, const char *name, int64_t id);
