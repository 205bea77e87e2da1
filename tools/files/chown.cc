// chown, chgrp: sets the owner and group, or only the group, of files and trees.
#include "common/errout.h"
#include "common/numtext.h"
#include "common/strings.h"
#include "common/userfile.h"
#include "common/walk.h"
#include "tools/files/shared/change_report.h"
#include "tools/files/shared/file_errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool group_only;
static uid_t new_uid;
static bool uid_given;
static gid_t new_gid = static_cast<gid_t>(-1); // -1: the system leaves the group alone
static bool gid_given;
static const char *owner_text = "";
static bool no_deref;
// Its prefix and words are set once the tool knows its name.
static change_report telling{"", "owner of ", "", false, false, false};

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static void user_lookup()
{
    if (is_digit(owner_text[0])) {
        new_uid = static_cast<uid_t>(atoi_sat(owner_text));
    } else {
        passwd *pw = passwd_lookup(field_name, owner_text, 0);
        if (!pw)
            die_prefixed(msg_prefix, "user not found");
        new_uid = pw->pw_uid;
        new_gid = pw->pw_gid;
    }
    uid_given = true;
}

static void group_lookup(const char *name)
{
    if (is_digit(name[0])) {
        new_gid = static_cast<gid_t>(atoi_sat(name));
    } else {
        group *gr = group_lookup_by(field_name, name, 0);
        if (!gr)
            die_prefixed(msg_prefix, "group not found");
        new_gid = gr->gr_gid;
    }
    gid_given = true;
}

// OWNER, OWNER.GROUP, OWNER:GROUP, .GROUP, :GROUP, OWNER. or OWNER: (the
// login group); the operand is cut at its separator, so the report line
// names only the owner.
static void take_owner_operand(char *word)
{
    owner_text = word;
    telling.to = word;
    if (group_only) {
        group_lookup(word);
        return;
    }
    char *sep = strchr(word, '.');
    if (!sep)
        sep = strchr(word, ':');
    if (!sep) {
        user_lookup();
    } else {
        *sep = '\0';
        const char *group_text = sep + 1;
        if (word[0])
            user_lookup();
        if (group_text[0]) {
            group_lookup(group_text);
        } else if (!uid_given) {
            die_prefixed(msg_prefix, "must specify user or owner");
        } else if (new_gid == static_cast<gid_t>(-1)) {
            passwd *pw = passwd_lookup(field_id, nullptr, new_uid);
            if (!pw)
                die_prefixed(msg_prefix, "could not find login group for uid");
            new_gid = pw->pw_gid;
        }
    }
    gid_given = true;
}

// The change for one file, name in the folder open on at (an operand: its
// path, at AT_FDCWD), its link followed only when itself is not set.  st
// is the status of the file that the change reaches, or null when it
// could not be examined.  An id that the operand does not set is left
// alone, never copied from st: by the time of the change st may be another
// file's.  Below the top of a tree itself is always set, so that a name
// just swapped for a link hands no file outside the tree over.  True when
// the change was tried and failed (and said so).
static bool change_owner(const char *path, const struct stat *st, bool itself, int at, const char *name)
{
    uid_t uid = uid_given ? new_uid : static_cast<uid_t>(-1);
    gid_t gid = gid_given ? new_gid : static_cast<gid_t>(-1);
    bool tried = !st || (uid_given && uid != st->st_uid) || (gid_given && gid != st->st_gid);
    bool failed = tried && fchownat(at, name, uid, gid, itself ? AT_SYMLINK_NOFOLLOW : 0) != 0;
    settle_change(telling, path, tried, failed);
    return failed;
}

// The walk's visit of each entry.  Links below the top are never
// followed: the link itself is changed, so a link planted in the tree
// hands no other file over.
static walk_next apply_owner(walk_entry &e)
{
    if (report_tree_visit(telling, e))
        return walk_next::go_on;
    if (e.kind == walk_kind::no_stat && e.depth == 0)
        return walk_next::go_on; // the operand's own change says it
    // Compared with the ids it has now, taken where the walk did not: a
    // status never taken is no base.
    const struct stat *st = e.kind == walk_kind::no_stat ? nullptr : walk_stat(e);
    // The walk followed the top; -h changes the link itself, from its own ids.
    struct stat own;
    bool top_link = e.depth == 0 && no_deref;
    if (top_link)
        st = lstat(e.path, &own) == 0 ? &own : nullptr;
    bool failed = change_owner(e.path, st, e.depth > 0 || top_link, e.at, e.name);
    // Changed itself (or said why not); what is below it can't be reached.
    if (e.kind == walk_kind::unreadable && !failed)
        report_change_number(telling, e.path, e.error);
    return walk_next::go_on;
}

static void apply_operand(const char *path)
{
    struct stat st;
    struct stat target;
    const struct stat *base = nullptr;
    if (lstat(path, &st) == 0) {
        base = &st;
        // A link without -h: the change reaches its target, so the ids it
        // keeps are the target's.
        if (S_ISLNK(st.st_mode) && !no_deref && stat(path, &target) == 0)
            base = &target;
    }
    change_owner(path, base, no_deref, AT_FDCWD, path);
}

static void scan_option_word(const char *word, bool &recursive)
{
    for (const char *p = word + 1; *p; ++p) {
        switch (*p) {
        case 'R': recursive = true; break;
        case 'c': telling.changes = true; break;
        case 'f': telling.force = true; break;
        case 'h': no_deref = true; break;
        case 'v': telling.verbose = true; break;
        default: break; // other letters are ignored
        }
    }
}

int main(int argc, char **argv)
{
    msg_prefix = "chown: ";
    const char *name = command_name(argv[0]);
    if (strcmp(name, "chgrp") == 0) {
        group_only = true;
        msg_prefix = "chgrp: ";
    } else if (strcmp(name, "chown") != 0) {
        die("argv[0] has to be chown or chgrp.");
    }
    telling.prefix = msg_prefix;
    if (group_only)
        telling.what = "group of ";
    bool recursive = false;
    int operands = 0;
    for (int i = 1; i < argc; ++i) {
        char *word = argv[i];
        if (word[0] == '-') {
            scan_option_word(word, recursive);
        } else if (operands++ == 0) {
            take_owner_operand(word);
        } else {
            if (recursive) {
                walk_options options;
                options.follow_top = true;
                (void)walk_tree(word, options, apply_owner); // each entry reports itself
            }
            apply_operand(word);
        }
    }
    return exit_status;
}
