// chmod: changes the modes of files by a mode expression, optionally through trees.
#include "common/errout.h"
#include "common/fd.h"
#include "platform/path_mode.h"
#include "platform/walk.h"
#include "tools/files/shared/change_report.h"
#include "tools/files/shared/mode.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static mode_change change{0, 0};
constexpr char prefix[] = "chmod: ";

// The expression is shown as the user wrote it, never as a number.
static change_report telling{prefix, "mode of ", "", false, false, false};

static void settle(const char *path, bool tried, bool failed)
{
    settle_change(telling, path, tried, failed);
}

// An entry below the top of a tree, name in the directory open on dir:
// changed through a descriptor of what is there now, opened without
// following a link, so that a name swapped for a link after the walk
// examined it hands no file outside the tree over.  Its mode is the base.
static void change_entry(int dir, const char *name, const char *path)
{
    int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        settle(path, true, true);
    } else if (S_ISLNK(st.st_mode)) {
        settle(path, false, false); // a link is left alone, as the walk's own are
    } else {
        uint32_t new_mode = apply_change(change, st.st_mode);
        bool tried = new_mode != st.st_mode;
        settle(path, tried, tried && chmod_path_fd(fd, static_cast<mode_t>(new_mode)) != 0);
    }
    if (fd >= 0)
        close_input(fd);
}

// The change for one file; the walk's callback too, so it returns 0 to go on.
// A symbolic link met inside a tree is left alone: changing it would change
// whatever it points to, outside the tree.
static int apply_mode(const char *path, const struct stat *st, int flag)
{
    if (flag == walk_symlink) {
        settle(path, false, false);
        return 0;
    }
    if (flag == walk_lost) {
        report_change_failure(telling, path); // changed itself already; what is below it was not
        return 0;
    }
    const char *name;
    int dir = walk_parent(&name);
    if (dir >= 0) {
        change_entry(dir, name, path);
        return 0;
    }
    uint32_t old_mode = st->st_mode;
    uint32_t new_mode = apply_change(change, old_mode);
    bool tried = flag == walk_no_stat || new_mode != old_mode;
    settle(path, tried, tried && ::chmod(path, static_cast<mode_t>(new_mode)) != 0);
    return 0;
}

// The operand itself, examined without following a link; for a link the
// new mode comes from the file that the change reaches.
static void apply_to_operand(const char *path)
{
    struct stat st;
    int flag = walk_file;
    if (lstat(path, &st) != 0) {
        flag = walk_no_stat;
    } else if (S_ISLNK(st.st_mode)) {
        if (stat(path, &st) != 0)
            flag = walk_no_stat;
        else if (S_ISDIR(st.st_mode))
            flag = walk_dir;
    } else if (S_ISDIR(st.st_mode)) {
        flag = walk_dir;
    }
    if (flag == walk_no_stat)
        st = {}; // the change is tried all the same, and its failure reported
    (void)apply_mode(path, &st, flag);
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
        if (recursive)
            (void)walk_tree(word, apply_mode, walk_physical); // each entry reports itself
        apply_to_operand(word);
    }
    return exit_status;
}
