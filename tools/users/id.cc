// id: prints user and group ids with their names from the user and group files.
#include "common/numtext.h"
#include "common/outbuf.h"
#include "common/output.h"
#include "common/userfile.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

// full is the default. The options -u, -g and -G each choose a single-line report instead.
enum class report_kind { full, user, group, groups };

// Each option letter overwrites this value, so the last of -a, -g, -u and -G wins.
static report_kind kind = report_kind::full;

// Stops at the first character ob_putc refuses. main later checks the stream's failed state after
// the flush.
static void put_text(const char *s)
{
    for (; *s; ++s)
        if (ob_putc(ob_stdout, *s) < 0)
            return;
}

// Looks the group up by number (field_id), so no name is passed.
static group *group_lookup_by_gid(gid_t gid)
{
    return group_lookup_by(field_id, nullptr, gid);
}

static void put_group_name(gid_t gid)
{
    group *g = group_lookup_by_gid(gid);
    // A gid with no group entry is shown as "?".
    put_text(g ? g->gr_name : "?");
}

// The supplementary groups, sized by the kernel's own count; null when
// there are none or they can't be read.
static gid_t *read_groups(int &count)
{
    // A size of 0 asks only for the count. A count of zero, like an error, yields null.
    count = getgroups(0, nullptr);
    if (count <= 0)
        return nullptr;
    gid_t *list = static_cast<gid_t *>(malloc(sizeof(gid_t) * static_cast<size_t>(count)));
    if (!list)
        return nullptr;
    // The second call's result replaces count because the set may have changed in between. If it
    // grew, the call fails and the list is freed.
    count = getgroups(count, list);
    if (count <= 0) {
        free(list);
        return nullptr;
    }
    return list;
}

// Prints bare numbers separated by spaces. A newline is printed even when there are no groups.
static void put_groups_only()
{
    int count = 0;
    gid_t *list = read_groups(count);
    for (int i = 0; list && i < count; ++i) {
        if (i)
            ob_putc(ob_stdout, ' ');
        ob_putdec(ob_stdout, list[i]);
    }
    free(list);
    ob_putc(ob_stdout, '\n');
}

// Lists supplementary groups only when no user was named, because read_groups reports this
// process's groups, not those of the named user.
static int put_full(const char *user, uid_t ruid, uid_t euid, gid_t rgid, gid_t egid)
{
    const char *name = user;
    if (!name) {
        // Failing to find a name for the real uid is this report's only error. It happens before
        // anything is written.
        passwd *pw = passwd_lookup(field_id, nullptr, ruid);
        if (!pw) {
            (void)write(2, "getpwuid failed\n", 16);
            return 1;
        }
        name = pw->pw_name;
    }
    put_text("uid=");
    ob_putdec(ob_stdout, ruid);
    ob_putc(ob_stdout, '(');
    put_text(name);
    put_text(") gid=");
    ob_putdec(ob_stdout, rgid);
    ob_putc(ob_stdout, '(');
    put_group_name(rgid);
    ob_putc(ob_stdout, ')');
    // Effective ids are shown only when they differ from the real ones. -r or a named user makes
    // them equal, so they are left out.
    if (euid != ruid) {
        put_text(" euid=");
        ob_putdec(ob_stdout, euid);
        ob_putc(ob_stdout, '(');
        passwd *pw = passwd_lookup(field_id, nullptr, euid);
        put_text(pw ? pw->pw_name : "?");
        ob_putc(ob_stdout, ')');
    }
    if (egid != rgid) {
        put_text(" egid=");
        ob_putdec(ob_stdout, egid);
        ob_putc(ob_stdout, '(');
        put_group_name(egid);
        ob_putc(ob_stdout, ')');
    }
    if (!user) {
        int count = 0;
        gid_t *list = read_groups(count);
        if (list) {
            put_text(" groups=");
            for (int i = 0; i < count; ++i) {
                if (i)
                    ob_putc(ob_stdout, ' ');
                ob_putdec(ob_stdout, list[i]);
                ob_putc(ob_stdout, '(');
                put_group_name(list[i]);
                ob_putc(ob_stdout, ')');
            }
            free(list);
        }
    }
    ob_putc(ob_stdout, '\n');
    return 0;
}

int main(int argc, char **argv)
{
    uid_t euid = geteuid();
    gid_t egid = getegid();
    uid_t ruid = getuid();
    gid_t rgid = getgid();
    const char *user = nullptr;
    // The first argument not starting with '-' is taken as the user, and parsing stops there.
    // Unknown letters are ignored.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            user = arg;
            break;
        }
        for (const char *p = arg + 1; *p; ++p) {
            switch (*p) {
            case 'a': kind = report_kind::full; break;
            case 'g': kind = report_kind::group; break;
            case 'u': kind = report_kind::user; break;
            case 'G': kind = report_kind::groups; break;
            // Copies the real ids into the effective ones, so "-ur" prints the real uid.
            case 'r':
                euid = ruid;
                egid = rgid;
                break;
            default: break;
            }
        }
    }
    // Both real and effective ids come from the named user's entry, which overrides any effect -r
    // had.
    if (user) {
        passwd *pw = passwd_lookup(field_name, user, 0);
        if (!pw) {
            (void)write(2, "id: no such user\n", 17);
            return 1;
        }
        ruid = euid = pw->pw_uid;
        rgid = egid = pw->pw_gid;
    }
    int status = 0;
    switch (kind) {
    case report_kind::user:
        ob_putdec(ob_stdout, euid);
        ob_putc(ob_stdout, '\n');
        break;
    case report_kind::group:
        ob_putdec(ob_stdout, egid);
        ob_putc(ob_stdout, '\n');
        break;
    case report_kind::groups:
        put_groups_only();
        break;
    case report_kind::full:
        status = put_full(user, ruid, euid, rgid, egid);
        break;
    }
    // A failure already reported by put_full keeps its status. The stream's stored error number is
    // put into errno for the report.
    if ((ob_flush(ob_stdout) < 0 || ob_stdout->failed) && status == 0) {
        errno = static_cast<int>(ob_stdout->failed); // the first loss is the one told
        status = report_stdout_error("id");
    }
    return status;
}
