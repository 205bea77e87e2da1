// The login-record reader in place of the system library's: records of
// 400 bytes in "/tmp/run/utmp" (the system library here reads another
// path with another record size).
#pragma once

inline constexpr const char utmp_path[] = "/tmp/run/utmp";

// The members of a record that the tools use, each with a terminator
// (the file's fields need not have one).
struct login_record {
    short ut_type;
    int ut_pid;
    char ut_line[33];
    char ut_user[33];
};

// Rewinds to the first record; a file whose size is not a multiple of
// the record size yields no records, nor does one that is not a regular
// file of root's that only its owner may write.
void plat_setutent();
// The next record in a static buffer, or null at the end.
login_record *plat_getutent();
void plat_endutent();
