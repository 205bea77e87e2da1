// du: sums the space allocated to files and directory trees.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "common/walk.h"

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
static dev_t walk_dev;

struct link_entry {
    link_entry *next;
    uint64_t dev;
    uint64_t ino;
};

constexpr unsigned link_buckets = 127;
static link_entry *link_table[link_buckets];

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

static void warn_number(const char *path, int number)
{
    errno = number;
    warn_errno(prefix, path);
}

// The KiB counted so far in each folder from the operand down, heap kept
// so that no depth of tree costs stack; [0] is the operand's.
static uint64_t *sizes;
static size_t sizes_room;
static bool operand_failed;

static bool size_room(size_t depth)
{
    if (depth < sizes_room)
        return true;
    size_t room = sizes_room ? sizes_room * 2 : 64;
    while (room <= depth)
        room *= 2;
    auto *grown = static_cast<uint64_t *>(realloc(sizes, room * sizeof(uint64_t)));
    if (!grown)
        return false;
    sizes = grown;
    sizes_room = room;
    return true;
}

// The printed name of a folder: "d/" is named d, "/" keeps its slash.
static void print_dir(uint64_t size, const char *path)
{
    size_t length = strlen(path);
    if (length > 1 && path[length - 1] == '/')
        --length;
    du_print_size(size, path, length);
}

static uint64_t operand_size;

// -x: the operand's file system is the walk's; an entry of another is left out.
static bool on_other_fs(const walk_entry &e)
{
    if (e.depth == 0)
        walk_dev = e.st->st_dev;
    return one_fs && e.st->st_dev != walk_dev;
}

// An entry's KiB go to the folder that holds it, or are the operand's.
static void add_to_parent(size_t depth, uint64_t size)
{
    if (depth > 0)
        sizes[depth - 1] += size;
    else
        operand_size = size;
}

// A folder counted: its line, and its KiB to the folder above.
static walk_next done_dir(const walk_entry &e)
{
    size_t depth = e.depth;
    uint64_t size = sizes[depth];
    if (!summarize || depth == 0)
        print_dir(size, e.path);
    if (separate_dirs) {
        total += size;
        size = 0;
    }
    add_to_parent(depth, size);
    return walk_next::go_on;
}

static walk_next count_entry(walk_entry &e)
{
    size_t depth = e.depth;
    switch (e.kind) {
    case walk_kind::no_stat:
        warn_number(e.path, e.error);
        operand_failed = operand_failed || depth == 0;
        return walk_next::go_on;
    case walk_kind::lost:
        if (e.error == 0)
            return done_dir(e); // counted whole; the folder above it is said
        (void)report(prefix, e.path, "changed while being counted");
        exit_status = 1;
        operand_failed = operand_failed || depth == 0;
        return walk_next::go_on;
    case walk_kind::unreadable:
        warn_number(e.path, e.error);
        exit_status = 1;
        operand_failed = operand_failed || depth == 0;
        return walk_next::go_on;
    case walk_kind::cycle:
        return walk_next::go_on; // a way back to a folder being walked: counted there
    case walk_kind::dir:
        if (on_other_fs(e))
            return walk_next::skip;
        if (!size_room(depth)) {
            warn_number(e.path, ENOMEM);
            exit_status = 1;
            return walk_next::skip;
        }
        sizes[depth] = static_cast<uint64_t>(e.st->st_blocks) / 2;
        return walk_next::go_on;
    case walk_kind::dir_done:
        // A listing that fails part-way is reported after the entries it gave.
        if (e.error != 0) {
            warn_number(e.path, e.error);
            exit_status = 1;
        }
        return done_dir(e);
    case walk_kind::file:
        break;
    }
    if (follow_links && S_ISLNK(e.st->st_mode)) {
        warn_number(e.path, e.error ? e.error : ENOENT); // a link that leads nowhere, and why
        operand_failed = operand_failed || depth == 0;
        return walk_next::go_on;
    }
    if (on_other_fs(e))
        return walk_next::go_on;
    uint64_t size = static_cast<uint64_t>(e.st->st_blocks) / 2;
    if (e.st->st_nlink >= 2 && !count_links) {
        if (du_link_seen(*e.st))
            size = 0;
        else
            du_link_add(*e.st);
    }
    if (show_all || depth == 0)
        du_print_size(size, e.path, strlen(e.path));
    add_to_parent(depth, size);
    return walk_next::go_on;
}

// The KiB counted for one operand.
static uint64_t du_operand(const char *operand, bool &failed)
{
    walk_options options;
    options.stat_all = true;
    options.follow_top = deref_args || follow_links;
    options.follow_all = follow_links;
    // Examined as given: "link/" is the folder it leads to, "file/" is refused.
    operand_size = 0;
    operand_failed = false;
    (void)walk_tree(operand, options, count_entry); // each entry reports itself
    failed = failed || operand_failed;
    return operand_size;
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
