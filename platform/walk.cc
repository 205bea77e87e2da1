// The directory walk (see walk.h).
#include "platform/walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The directory of the entry at hand (a path descriptor; -1 at the top or
// when it could not be opened) and the entry's name in it.
int parent_fd = -1;
const char *entry_name = nullptr;

struct dir_id {
    dev_t dev;
    ino_t ino;
};

struct name_list {
    char **names;
    size_t count;
};

// The names of a directory, read whole so that no descriptor stays open
// while its subdirectories are walked.
bool read_names(const char *path, name_list &list)
{
    DIR *d = opendir(path);
    if (!d)
        return false;
    size_t cap = 0;
    list = {nullptr, 0};
    while (dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        if (list.count == cap) {
            cap = cap ? cap * 2 : 16;
            char **grown = static_cast<char **>(realloc(list.names, cap * sizeof(char *)));
            if (!grown)
                break;
            list.names = grown;
        }
        char *copy = strdup(n);
        if (!copy)
            break;
        list.names[list.count++] = copy;
    }
    closedir(d);
    return true;
}

void free_names(name_list &list)
{
    for (size_t i = 0; i < list.count; ++i)
        free(list.names[i]);
    free(list.names);
}

int walk_entry(const char *path, walk_fn fn, dir_id *chain, size_t depth, int options);

// Examines the entry name of the directory open as dir (-1: by its path),
// as stat (follow) or lstat would.
int stat_entry(int dir, const char *name, const char *path, struct stat &st, bool follow)
{
    if (dir < 0)
        return follow ? stat(path, &st) : lstat(path, &st);
    return fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

// The entries are looked up by name in their directory, kept open while
// they are handled; it is closed before a subdirectory is walked (see
// walk_entry) and opened again by its path after it, so that one
// descriptor at a time is enough.
int walk_dir_contents(const char *path, walk_fn fn, dir_id *chain, size_t depth, int options)
{
    name_list list;
    if (!read_names(path, list))
        return 0;
    size_t plen = strlen(path);
    int result = 0;
    int dir = -1;
    for (size_t i = 0; i < list.count && result == 0; ++i) {
        if (dir < 0)
            dir = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        size_t nlen = strlen(list.names[i]);
        char *child = static_cast<char *>(malloc(plen + nlen + 2));
        if (!child)
            break;
        memcpy(child, path, plen);
        size_t at = plen;
        if (at == 0 || child[at - 1] != '/')
            child[at++] = '/';
        memcpy(child + at, list.names[i], nlen + 1);
        parent_fd = dir;
        entry_name = list.names[i];
        result = walk_entry(child, fn, chain, depth, options);
        dir = parent_fd; // -1 when the entry was a directory, walked meanwhile
        free(child);
    }
    if (dir >= 0)
        (void)close(dir); // opened only to look things up in
    parent_fd = -1;
    free_names(list);
    return result;
}

int walk_entry(const char *path, walk_fn fn, dir_id *chain, size_t depth, int options)
{
    struct stat st;
    int dir = depth > 0 ? parent_fd : -1;
    const char *name = entry_name;
    if ((options & walk_physical) && depth > 0) {
        if (stat_entry(dir, name, path, st, false) != 0)
            return fn(path, &st, walk_no_stat);
        if (S_ISLNK(st.st_mode))
            return fn(path, &st, walk_symlink);
    }
    if (stat_entry(dir, name, path, st, true) != 0) {
        struct stat lst;
        if (stat_entry(dir, name, path, lst, false) == 0 && S_ISLNK(lst.st_mode))
            return fn(path, &lst, walk_symlink);
        return fn(path, &st, walk_no_stat);
    }
    if (!S_ISDIR(st.st_mode))
        return fn(path, &st, walk_file);
    if (dir >= 0) {
        (void)close(dir); // looked up in only; opened again after this directory
        parent_fd = -1;
    }
    for (size_t i = 0; i < depth; ++i)
        if (chain[i].dev == st.st_dev && chain[i].ino == st.st_ino)
            // A link back into the current path: entering it would never end.
            return (options & walk_report_cycles) ? fn(path, &st, walk_cycle) : 0;
    DIR *probe = opendir(path);
    if (!probe)
        return fn(path, &st, walk_dir_unreadable);
    closedir(probe);
    int result = fn(path, &st, walk_dir);
    if (result != 0)
        return result;
    dir_id *longer = static_cast<dir_id *>(realloc(nullptr, (depth + 1) * sizeof(dir_id)));
    if (!longer)
        return 0;
    if (depth)
        memcpy(longer, chain, depth * sizeof(dir_id));
    longer[depth] = {st.st_dev, st.st_ino};
    result = walk_dir_contents(path, fn, longer, depth + 1, options);
    free(longer);
    return result;
}

}

int walk_tree(const char *path, walk_fn fn, walk_option options)
{
    struct stat st;
    if (stat(path, &st) != 0 && lstat(path, &st) != 0)
        return -1;
    parent_fd = -1;
    return walk_entry(path, fn, nullptr, 0, options);
}

int walk_parent(const char **name)
{
    *name = entry_name;
    return parent_fd;
}
