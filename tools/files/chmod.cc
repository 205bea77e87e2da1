// chmod: changes the modes of files by a mode expression, optionally through trees.
#include "common/errout.h"
#include "common/fd.h"
#include "common/walk.h"
#include "platform/path_mode.h"
#include "tools/files/shared/change_report.h"
#include "tools/files/shared/mode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static mode_change change{0, 0};
constexpr char prefix[] = "chmod: ";

// The expression is shown as the user wrote it, never as a number.
static change_report telling{prefix, "mode of ", "", false, false, false};

// How the change of one file went.
enum class change_done { not_called_for, made, failed };

static void settle(const char *path, bool tried, bool failed)
{
    settle_change(telling, path, tried, failed);
}

// An entry below the top of a tree, name in the directory open on dir:
// changed through a descriptor of what is there now, opened without
// following a link, so that a name swapped for a link after the walk
// examined it hands no file outside the tree over.  Its mode is the base.
static change_done change_entry(int dir, const char *name, const char *path)
{
    int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    change_done done = change_done::not_called_for;
    if (fd < 0 || fstat(fd, &st) != 0) {
        settle(path, true, true);
        done = change_done::failed;
    } else if (S_ISLNK(st.st_mode)) {
        settle(path, false, false); // a link is left alone, as the walk's own are
    } else {
        uint32_t new_mode = apply_change(change, st.st_mode);
        bool tried = new_mode != st.st_mode;
        bool failed = tried && chmod_path_fd(fd, static_cast<mode_t>(new_mode)) != 0;
        settle(path, tried, failed);
        done = !tried ? change_done::not_called_for : failed ? change_done::failed : change_done::made;
    }
    if (fd >= 0)
        close_input(fd);
    return done;
}

// The change for an operand, or the top of a tree, by its path; st is the
// status of the file it reaches, or null when that could not be examined
// (the change is tried all the same, and its failure reported).
static change_done change_path(const char *path, const struct stat *st)
{
    uint32_t old_mode = st ? st->st_mode : 0;
    uint32_t new_mode = apply_change(change, old_mode);
    bool tried = !st || new_mode != old_mode;
    bool failed = tried && ::chmod(path, static_cast<mode_t>(new_mode)) != 0;
    settle(path, tried, failed);
    return !tried ? change_done::not_called_for : failed ? change_done::failed : change_done::made;
}

// The walk's visit of each entry.  A symbolic link met inside a tree is
// left alone: changing it would change whatever it points to, outside the
// tree.
static walk_next apply_mode(walk_entry &e)
{
    if (report_tree_visit(telling, e))
        return walk_next::go_on;
    if (e.kind == walk_kind::no_stat) {
        if (e.depth != 0) // else the operand's own change says it
            settle(e.path, true, true);
        return walk_next::go_on;
    }
    // A folder given its new mode and opened again: not changed twice.
    if (e.again) {
        if (e.kind == walk_kind::unreadable)
            report_change_number(telling, e.path, e.error); // its new mode does not let it be read either
        return walk_next::go_on;
    }
    if (e.st && S_ISLNK(e.st->st_mode)) {
        settle(e.path, false, false);
        return walk_next::go_on;
    }
    change_done done = e.depth == 0 ? change_path(e.path, e.st) : change_entry(e.at, e.name, e.path);
    if (e.kind != walk_kind::unreadable)
        return walk_next::go_on;
    // A folder that its new mode may let be read is read after all.
    if (done == change_done::made)
        return walk_next::again;
    if (done == change_done::not_called_for)
        report_change_number(telling, e.path, e.error);
    return walk_next::go_on;
}

// The operand itself, examined without following a link; for a link the
// new mode comes from the file that the change reaches.
static void apply_to_operand(const char *path)
{
    struct stat st;
    bool examined = lstat(path, &st) == 0 && (!S_ISLNK(st.st_mode) || stat(path, &st) == 0);
    (void)change_path(path, examined ? &st : nullptr);
}

static void take_mode(const char *word)
{
    telling.to = word;
    if (const char *msg = parse_mode(word, change))
        die(msg);
}

int main(int argc, char **argv)
{
    bool recursive = false;
    int mode_count = 0;
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (word[0] == '-' && word[1]) {
            // A word with a permission letter is itself a mode expression
            // (-w, -x); there is no end-of-options word.
            for (const char *c = word + 1; *c; ++c) {
                switch (*c) {
                case 'r':
                case 's':
                case 't':
                case 'w':
                case 'x':
                    take_mode(word);
                    ++mode_count;
                    break;
                case 'f': telling.force = true; break;
                case 'v': telling.verbose = true; break;
                case 'c': telling.changes = true; break;
                case 'R': recursive = true; break;
                default: break;
                }
            }
            continue;
        }
        if (word[0] == '-')
            continue; // a lone "-"
        if (mode_count == 0) {
            take_mode(word);
            mode_count = 1;
            continue;
        }
        if (recursive) {
            walk_options options;
            options.follow_top = true;
            (void)walk_tree(word, options, apply_mode); // each entry reports itself
        }
        apply_to_operand(word);
    }
    return exit_status;
}
