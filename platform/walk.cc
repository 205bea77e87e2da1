// The directory walk (see walk.h).
#include "platform/walk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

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

int walk_dir_contents(const char *path, walk_fn fn, dir_id *chain, size_t depth, int options)
{
    name_list list;
    if (!read_names(path, list))
        return 0;
    size_t plen = strlen(path);
    int result = 0;
    for (size_t i = 0; i < list.count && result == 0; ++i) {
        size_t nlen = strlen(list.names[i]);
        char *child = static_cast<char *>(malloc(plen + nlen + 2));
        if (!child)
            break;
        memcpy(child, path, plen);
        size_t at = plen;
        if (at == 0 || child[at - 1] != '/')
            child[at++] = '/';
        memcpy(child + at, list.names[i], nlen + 1);
        result = walk_entry(child, fn, chain, depth, options);
        free(child);
    }
    free_names(list);
    return result;
}

int walk_entry(const char *path, walk_fn fn, dir_id *chain, size_t depth, int options)
{
    struct stat st;
    if ((options & walk_physical) && depth > 0) {
        if (lstat(path, &st) != 0)
            return fn(path, &st, walk_no_stat);
        if (S_ISLNK(st.st_mode))
            return fn(path, &st, walk_symlink);
    }
    if (stat(path, &st) != 0) {
        struct stat lst;
        if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode))
            return fn(path, &lst, walk_symlink);
        return fn(path, &st, walk_no_stat);
    }
    if (!S_ISDIR(st.st_mode))
        return fn(path, &st, walk_file);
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
    return walk_entry(path, fn, nullptr, 0, options);
}
