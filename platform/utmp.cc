// The login-record reader (see utmp.h).
#include "platform/utmp.h"
#include "common/fd.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

constexpr int record_size = 400;
constexpr int line_offset = 8;
constexpr int user_offset = 44;
constexpr int field_size = 32;

static int utmp_fd = -1;
static login_record current;

void plat_endutent()
{
    if (utmp_fd >= 0)
        close_input(utmp_fd);
    utmp_fd = -1;
}

// Only root's program keeps the records: a file that another user made,
// or may write, could name any terminal for any user, and is taken as no
// records at all.
static bool kept_by_root(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void plat_setutent()
{
    plat_endutent();
    struct stat st;
    utmp_fd = open_regular_file(utmp_path, st);
    if (utmp_fd >= 0 && (!kept_by_root(st) || st.st_size % record_size != 0))
        plat_endutent();
}

login_record *plat_getutent()
{
    if (utmp_fd < 0)
        return nullptr;
    unsigned char raw[record_size];
    size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = read(utmp_fd, raw + got, sizeof raw - got);
        if (n <= 0)
            return nullptr;
        got += static_cast<size_t>(n);
    }
    current.ut_type = static_cast<short>(raw[0] | raw[1] << 8);
    current.ut_pid = static_cast<int>(raw[4] | raw[5] << 8 | raw[6] << 16 | static_cast<unsigned>(raw[7]) << 24);
    memcpy(current.ut_line, raw + line_offset, field_size);
    current.ut_line[field_size] = '\0';
    memcpy(current.ut_user, raw + user_offset, field_size);
    current.ut_user[field_size] = '\0';
    return &current;
}
