// du: sums the space allocated to files and directory trees.
#include "common/dir_names.h"
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class unit { kibibytes, bytes, mebibytes, human };

static bool show_all;
static bool show_total;
static bool deref_args;
static bool follow_links;
static bool count_links;
static bool separate_dirs;
static bool summarize;
static bool one_fs;
static unit unit_mode = unit::kibibytes;

static uint64_t total;
static int depth;
static dev_t walk_dev;

struct link_entry {
    link_entry *next;
    uint64_t dev;
    uint64_t ino;
};

constexpr unsigned link_buckets = 127;
static link_entry *link_table[link_buckets];

// The directories from the operand down to the one being walked, so that
// a link (with -L) or a bind mount leading back up is not walked again.
struct dir_on_path {
    const dir_on_path *up;
    dev_t dev;
    ino_t ino;
};
static const dir_on_path *walk_path;

constexpr char usage_text[] = "du [-a] [-b] [-c] [-D] [-h] [-k] [-L] [-l] [-m] [-S] [-s] [-x] [--] FILE...";
constexpr char prefix[] = "du: ";

[[noreturn]] static void usage()
{
    die(usage_text);
}

static bool du_link_seen(const struct stat &st)
{
    for (const link_entry *e = link_table[st.st_ino % link_buckets]; e; e = e->next)
        if (e->dev == st.st_dev && e->ino == st.st_ino)
            return true;
    return false;
}

static void du_link_add(const struct stat &st)
{
    link_entry *added = static_cast<link_entry *>(malloc(sizeof(link_entry)));
    if (!added)
        return; // not remembered: the file may be counted again
    *added = {nullptr, st.st_dev, st.st_ino};
    link_entry **end = &link_table[st.st_ino % link_buckets];
    while (*end)
        end = &(*end)->next;
    *end = added;
}

static void du_link_clear()
{
    for (link_entry *&head : link_table) {
        while (head) {
            link_entry *next = head->next;
            free(head);
            head = next;
        }
    }
}

// Human-readable size text of v KiB: one decimal of the unit k, M, G or T.
static size_t human_text(char *buf, uint64_t v)
{
    uint64_t whole;
    uint64_t rest;
    char letter;
    if (v < 1024) {
        whole = v, rest = 0, letter = 'k';
    } else if (v < 1048576) {
        whole = v / 1024, rest = v % 1024, letter = 'M';
    } else if (v < 1073741824) {
        whole = v / 1048576, rest = (v / 1024) % 1024 + (v % 1024 != 0), letter = 'G';
    } else {
        whole = v / 1073741824, rest = (v / 1048576) % 1024 + (v % 1048576 != 0), letter = 'T';
    }
    uint64_t tenth = rest == 0 ? 0 : rest < 103 ? 1 : (rest - 103) / 103 + 2;
    if (tenth > 9) {
        whole += 1;
        tenth = 0;
    }
    size_t n = static_cast<size_t>(utoa_dec(buf, whole));
    buf[n++] = '.';
    buf[n++] = static_cast<char>('0' + tenth);
    buf[n++] = letter;
    return n;
}

static void du_print_size(uint64_t size, const char *name, size_t length)
{
    char text[32];
    size_t n;
    switch (unit_mode) {
    case unit::bytes: n = static_cast<size_t>(utoa_dec(text, size * 1024)); break;
    case unit::mebibytes: n = static_cast<size_t>(utoa_dec(text, size / 1024 + (size % 1024 != 0))); break;
    case unit::human: n = human_text(text, size); break;
    default: n = static_cast<size_t>(utoa_dec(text, size)); break;
    }
    text[n++] = '\t';
    write_out_or_die("du", text, n);
    write_out_or_die("du", name, length);
    write_out_or_die("du", "\n", 1);
}

static bool on_walk_path(const struct stat &st)
{
    for (const dir_on_path *d = walk_path; d; d = d->up)
        if (d->dev == st.st_dev && d->ino == st.st_ino)
            return true;
    return false;
}

static uint64_t du_walk(int at, size_t name_at, size_t length, bool &failed);

// The path of the file at hand, the operand and the names below it, and
// the names of every directory on that path, each level's after those of
// the one above: two buffers that grow as deep as the tree, with no
// allocation for each entry.  A deeper level may move either, so each
// level keeps positions in them, not addresses.
static grow_buf path;
static grow_buf names;

// The size of a directory and what lies below it, or 0 when it can't be read.
static uint64_t walk_dir(int at, size_t name_at, size_t length, const struct stat &st, uint64_t size,
                         bool &failed)
{
    if (on_walk_path(st))
        return 0; // a way back to a directory being walked: it is counted there
    int fd = openat(at, path.bytes + name_at, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        warn_errno(prefix, path.bytes);
        exit_status = 1;
        if (depth == 1)
            failed = true;
        return 0;
    }
    // "/" keeps its slash; "d/" is named d, its entries d/name.
    if (length > 1 && path.bytes[length - 1] == '/')
        path_cut(path, --length);
    const char *sep = length == 1 && path.bytes[0] == '/' ? "" : "/";
    size_t first = names.used;
    // A listing that fails part-way is reported after the entries it gave.
    bool listed = read_names(fd, names);
    int listing_error = errno;
    size_t end = names.used;
    dir_on_path here = {walk_path, st.st_dev, st.st_ino};
    walk_path = &here;
    for (size_t at = first; at < end;) {
        const char *name = take_name(names, at);
        size_t nlen = strlen(name);
        if (!path_push(path, sep, name)) {
            warn_errno(prefix, path.bytes);
            exit_status = 1;
            continue;
        }
        bool child_failed = false;
        size += du_walk(fd, path.used - nlen, path.used, child_failed);
        path_cut(path, length);
    }
    names.used = first;
    walk_path = here.up;
    close_input(fd);
    if (!listed) {
        errno = listing_error;
        warn_errno(prefix, path.bytes);
        exit_status = 1;
    }
    if (!summarize || depth == 1)
        du_print_size(size, path.bytes, length);
    if (separate_dirs) {
        total += size;
        return 0;
    }
    return size;
}

// The KiB counted for path and everything below it; failed tells the caller
// that path itself could not be examined or opened.  The file is reached as
// name relative to the directory at (one step instead of the whole path).
static uint64_t du_walk(int at, size_t name_at, size_t length, bool &failed)
{
    struct stat st;
    if (fstatat(at, path.bytes + name_at, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        warn_errno(prefix, path.bytes);
        failed = true;
        return 0;
    }
    ++depth;
    if (depth == 1 && deref_args && S_ISLNK(st.st_mode)) {
        struct stat target;
        if (fstatat(at, path.bytes + name_at, &target, 0) == 0)
            st = target;
    }
    uint64_t size = 0;
    if (one_fs) {
        if (depth == 1)
            walk_dev = st.st_dev;
        else if (st.st_dev != walk_dev) {
            --depth;
            return 0;
        }
    }
    size = static_cast<uint64_t>(st.st_blocks) / 2;
    if (S_ISDIR(st.st_mode)) {
        size = walk_dir(at, name_at, length, st, size, failed);
    } else {
        if (st.st_nlink >= 2 && !count_links) {
            if (du_link_seen(st))
                size = 0;
            else
                du_link_add(st);
        }
        if (show_all || depth == 1)
            du_print_size(size, path.bytes, length);
    }
    --depth;
    return size;
}

// The KiB counted for one operand.
static uint64_t du_operand(const char *operand, bool &failed)
{
    path.used = 0;
    if (!path_push(path, "", operand)) {
        warn_errno(prefix, operand);
        failed = true;
        return 0;
    }
    return du_walk(AT_FDCWD, 0, path.used, failed);
}

static int scan_options(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "--") == 0)
            return i + 1;
        for (const char *c = argv[i] + 1; *c; ++c) {
            switch (*c) {
            case 'a': show_all = true; break;
            case 'b': unit_mode = unit::bytes; break;
            case 'c': show_total = true; break;
            case 'D': deref_args = true; break;
            case 'h': unit_mode = unit::human; break;
            case 'k': unit_mode = unit::kibibytes; break;
            case 'L': follow_links = true; break;
            case 'l': count_links = true; break;
            case 'm': unit_mode = unit::mebibytes; break;
            case 'S': separate_dirs = true; break;
            case 's': summarize = true; break;
            case 'x': one_fs = true; break;
            default: usage();
            }
        }
    }
    return i;
}

int main(int argc, char **argv)
{
    int first = scan_options(argc, argv);
    bool failed = false;
    if (first < argc) {
        for (int i = first; i < argc; ++i) {
            total += du_operand(argv[i], failed);
            du_link_clear();
        }
    } else {
        total += du_operand(".", failed);
    }
    if (show_total)
        du_print_size(total, "total", 5);
    return failed ? 1 : exit_status;
}
