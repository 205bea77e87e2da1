// The device's user database in place of the system library's: the
// platform's built-in user names and the per-user application ids, computed
// from the id alone.  No file is read and no name service is asked (a
// static name-service call fails in a chroot and on the device).
#pragma once
#include <pwd.h>
#include <sys/types.h>

// Lookups by name and by id; a static record (name, uid, gid = uid; the
// other members empty), or null when the name or id is not known.  Each
// call overwrites the record.
passwd *plat_getpwnam(const char *name);
passwd *plat_getpwuid(uid_t uid);

// Completes a found record: password "*", empty comment, home "/data/local",
// shell "/system/bin/login" when that is executable, else "/system/bin/bash".
void pw_fill_defaults(passwd *pw);
