// ls: lists files and directories, in columns, one per line or in long format.
#include "common/dir_entries.h"
#include "common/errout.h"
#include "common/numtext.h"
#include "common/outbuf.h"
#include "common/output.h"
#include "common/printable.h"
#include "common/sort.h"
#include "common/userfile.h"
#include "platform/bytes.h"
#include "platform/zone.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// One name examined: an operand or an entry of a directory.  Of its
// status only what a listing shows is kept, so that a directory of many
// entries needs little memory.
struct ls_entry {
    char *name; // stored right behind the record
    char *link_target;
    ls_entry *next;
    uint64_t ino;
    int64_t size;
    uint64_t blocks;
    uint64_t nlink;
    uint64_t rdev;
    int64_t time;         // the one time shown and sorted by
    uint32_t mode;
    uint32_t target_mode; // of a symbolic link's target; else mode
    uint32_t uid;
    uint32_t gid;
    uint32_t type;
    uint32_t name_len;
    char suffix;
};

struct entry_list {
    ls_entry *head;
    ls_entry *tail;
    uint32_t count;
};

// Memory for the records of one list, handed out in order and taken back
// all at once when the next directory is read.
struct arena_chunk {
    arena_chunk *next;
    size_t size; // bytes after the header
    size_t used;
};

// The directories queued for listing, in the order queued, packed one
// after the other in chunks kept for the run: each the address of the
// directory it was found in (null for an operand), then its name there
// (for an operand its path) and a NUL.  A path is put together only when
// its directory is listed, so a wide tree's queue holds short names.
struct queue_chunk {
    queue_chunk *next;
    size_t size; // bytes after the header
    size_t used;
};

struct dir_queue_list {
    queue_chunk *tail;
    queue_chunk *head; // where the next directory to list is
    size_t taken;      // of the head chunk, the bytes already listed
    uint32_t count;
};

// Identity of a directory already examined, in an open-addressing table
// whose slots in use are marked in a bitmap beside it.
struct dir_id {
    uint64_t dev;
    uint64_t ino;
};

// A user or group id with the name shown for it.
struct name_node {
    char *name;
    uint64_t id;
    name_node *next;
};

using entry_cmp = int (*)(const void *, const void *);
static int cmp_name(const void *a, const void *b);
static int cmp_size(const void *a, const void *b);
static int cmp_time(const void *a, const void *b);

// The time that -t, -c and -u sort by and the long format shows: the
// modification time unless -c or -u was the last sort option.
enum class time_kind { modified, changed, accessed };

// How a list is printed.  -x (across) and -m (commas) are refused when a
// list is to be printed.
enum class display_kind : int32_t { one_per_line, columns, across, long_format, commas };

// Settings, fixed by the options and the terminal probe (opt_d also by the walk).
static display_kind display_mode = display_kind::columns;
static entry_cmp sort_cmp = cmp_name;
static time_kind shown_time = time_kind::modified;
static uint32_t term_width = 80;
static const char *ls_colors;
static time_t now;
static bool opt_a, opt_A, opt_d, opt_L, opt_R, opt_F, opt_p, opt_r;
static bool opt_i, opt_s, opt_n, opt_h, opt_H;
static bool headers_on;
static bool output_failed;
// Names go to a terminal (standard output, standard error): shown as text.
static bool screen_names, screen_errors;

static entry_list file_list;
static arena_chunk *arena_first;
static arena_chunk *arena_current;
static dir_queue_list dir_queue;
static const char *listing_dir; // the record of the directory being read
static dir_id *visited_dirs;
static uint64_t *visited_used; // one bit a slot
static size_t visited_slots;
static size_t visited_count;
static int start_dir = -1; // where the walk comes back to after each directory
static name_node *user_names;
static name_node *group_names;

constexpr errno_text ls_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_eexist, err_enametoolong, err_eloop,
};

// Type codes of an entry.
enum : uint32_t {
    type_file = 0,
    type_link = 1,
    type_broken_link = 2,
    type_dir = 3,
    type_socket = 4,
    type_fifo = 5,
    type_chr = 6,
    type_blk = 7,
};

constexpr char type_suffix[] = {0, '@', '@', '/', '=', '|', 0, 0};
constexpr char type_char[] = "-lldspcb";
constexpr const char month_names[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr time_t recent_seconds = 15768000; // about six months
constexpr uint32_t readlink_limit = 4095;
// Name widths kept for the column layout; any wider column can't fit a
// terminal line anyway (its width is an unsigned short).
constexpr uint32_t width_cap = 65535;

static void put_char(char c)
{
    if (ob_putc(ob_stdout, c) < 0)
        output_failed = true;
}

// A piece whose byte can't be put is dropped from there on.
static void put_bytes(const char *s, size_t n)
{
    if (ob_write(ob_stdout, s, static_cast<int32_t>(n)) < 0)
        output_failed = true;
}

// A name as a terminal is to show it: each byte that is a control byte or
// not part of a printable UTF-8 character becomes '?', one for one, so the
// name can't drive the terminal, keeps its width, and a name in another
// script reads as it is.  False when a byte could not be put.
static bool put_screened(outbuf *ob, const char *s, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    while (i < n) {
        size_t end = i;
        int length;
        while (end < n && (length = printable_length(p + end, n - end)) > 0)
            end += static_cast<size_t>(length);
        if (end > i && ob_write(ob, s + i, static_cast<int32_t>(end - i)) < 0)
            return false;
        if (end == n)
            break;
        if (ob_putc(ob, '?') < 0)
            return false;
        i = end + 1;
    }
    return true;
}

// Names of files byte for byte into a pipe or a file, as text on a terminal.
static void put_name(const char *s, size_t n)
{
    if (!screen_names)
        put_bytes(s, n);
    else if (!put_screened(ob_stdout, s, n))
        output_failed = true;
}

static void put_blanks(int64_t n)
{
    for (; n > 0; --n)
        put_char(' ');
}

static void ls_err_line(const char *msg)
{
    if (ob_puts(ob_stderr, msg) == 0)
        (void)ob_putc(ob_stderr, '\n');
    (void)ob_flush(ob_stderr); // nowhere left to report a failing standard error
}

static void ls_report_errno(const char *path)
{
    int number = errno;
    (void)ob_puts(ob_stderr, "ls: "); // a lost piece still ends in the flush below
    if (path) {
        if (screen_errors)
            (void)put_screened(ob_stderr, path, strlen(path));
        else
            (void)ob_puts(ob_stderr, path);
        (void)ob_puts(ob_stderr, ": ");
    }
    ls_err_line(errno_message(ls_errno_table, number));
    exit_status = 1;
}

[[noreturn]] static void die_oom()
{
    ls_err_line("ls: out of virtual memory");
    exit(1);
}

[[noreturn]] static void invalid_option(char letter)
{
    char msg[] = "ls: invalid option: ?\n";
    msg[20] = letter;
    (void)write(2, msg, sizeof msg - 1); // the run ends here either way
    exit(1);
}

static uint64_t dir_hash(dev_t dev, ino_t ino)
{
    uint64_t h = (static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 29)) * 0x9e3779b97f4a7c15u;
    return h ^ (h >> 31);
}

static bool slot_used(const uint64_t *used, size_t i)
{
    return used[i / 64] >> (i % 64) & 1;
}

static size_t visited_slot(const dir_id *table, const uint64_t *used, size_t slots, uint64_t dev, uint64_t ino)
{
    size_t i = dir_hash(dev, ino) & (slots - 1);
    while (slot_used(used, i) && (table[i].dev != dev || table[i].ino != ino))
        i = (i + 1) & (slots - 1);
    return i;
}

[[noreturn]] static void die_visited_oom()
{
    (void)write(2, "ls: out of memory.\n", 19); // the run ends here either way
    exit(1);
}

static void grow_visited()
{
    size_t slots = visited_slots ? visited_slots * 2 : 64;
    dir_id *table = static_cast<dir_id *>(malloc(slots * sizeof(dir_id)));
    uint64_t *used = static_cast<uint64_t *>(calloc(slots / 64, sizeof(uint64_t)));
    if (!table || !used)
        die_visited_oom();
    for (size_t i = 0; i < visited_slots; ++i) {
        if (!slot_used(visited_used, i))
            continue;
        size_t j = visited_slot(table, used, slots, visited_dirs[i].dev, visited_dirs[i].ino);
        table[j] = visited_dirs[i];
        used[j / 64] |= uint64_t{1} << (j % 64);
    }
    free(visited_dirs);
    free(visited_used);
    visited_dirs = table;
    visited_used = used;
    visited_slots = slots;
}

// Records a directory as seen; true when it had been seen before.
static bool visit_dir(const struct stat &st)
{
    if ((visited_count + 1) * 4 > visited_slots * 3)
        grow_visited();
    size_t i = visited_slot(visited_dirs, visited_used, visited_slots, st.st_dev, st.st_ino);
    if (slot_used(visited_used, i))
        return true;
    visited_dirs[i] = dir_id{st.st_dev, st.st_ino};
    visited_used[i / 64] |= uint64_t{1} << (i % 64);
    ++visited_count;
    return false;
}

// n bytes of the list's arena, aligned for a record.
static void *arena_alloc(size_t n)
{
    n = (n + 7) & ~size_t{7};
    while (arena_current && arena_current->size - arena_current->used < n) {
        arena_current = arena_current->next;
        if (arena_current)
            arena_current->used = 0;
    }
    if (!arena_current) {
        size_t size = n > 65536 ? n : 65536;
        arena_chunk *c = static_cast<arena_chunk *>(malloc(sizeof(arena_chunk) + size));
        if (!c)
            die_oom();
        *c = arena_chunk{nullptr, size, 0};
        // Chunks stay for the next lists, in the order they were made.
        arena_chunk **last = &arena_first;
        while (*last)
            last = &(*last)->next;
        *last = c;
        arena_current = c;
    }
    void *p = reinterpret_cast<char *>(arena_current + 1) + arena_current->used;
    arena_current->used += n;
    return p;
}

static char *arena_copy(const char *text, size_t len)
{
    char *copy = static_cast<char *>(arena_alloc(len + 1));
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// The time of a status that the options select.
static int64_t chosen_time(const struct stat &st)
{
    switch (shown_time) {
    case time_kind::changed: return st.st_ctim.tv_sec;
    case time_kind::accessed: return st.st_atim.tv_sec;
    default: return st.st_mtim.tv_sec;
    }
}

static ls_entry *new_entry(const char *name, const struct stat &st)
{
    size_t len = strlen(name);
    ls_entry *e = static_cast<ls_entry *>(arena_alloc(sizeof(ls_entry) + len + 1));
    e->name = reinterpret_cast<char *>(e + 1);
    memcpy(e->name, name, len + 1);
    e->name_len = static_cast<uint32_t>(len);
    e->link_target = nullptr;
    e->next = nullptr;
    e->ino = st.st_ino;
    e->size = st.st_size;
    e->blocks = static_cast<uint64_t>(st.st_blocks);
    e->nlink = st.st_nlink;
    e->rdev = st.st_rdev;
    e->time = chosen_time(st);
    e->mode = st.st_mode;
    e->target_mode = st.st_mode;
    e->uid = st.st_uid;
    e->gid = st.st_gid;
    e->type = type_file;
    e->suffix = 0;
    return e;
}

static void append(entry_list &list, ls_entry *e)
{
    if (list.tail)
        list.tail->next = e;
    else
        list.head = e;
    list.tail = e;
    ++list.count;
}

// Empties the list; its records' memory serves the next one.
static void free_file_list()
{
    file_list = entry_list{};
    arena_current = arena_first;
    if (arena_current)
        arena_current->used = 0;
}

static void queue_dir(const char *parent, const char *name)
{
    size_t len = strlen(name);
    size_t need = sizeof parent + len + 1;
    queue_chunk *tail = dir_queue.tail;
    if (!tail || tail->size - tail->used < need) {
        size_t size = need > 65536 ? need : 65536;
        queue_chunk *c = static_cast<queue_chunk *>(malloc(sizeof(queue_chunk) + size));
        if (!c)
            die_oom();
        *c = queue_chunk{nullptr, size, 0};
        if (tail)
            tail->next = c;
        if (!dir_queue.head)
            dir_queue.head = c;
        dir_queue.tail = c;
        tail = c;
    }
    char *at = reinterpret_cast<char *>(tail + 1) + tail->used;
    memcpy(at, &parent, sizeof parent);
    memcpy(at + sizeof parent, name, len + 1);
    tail->used += need;
    ++dir_queue.count;
}

// The record of the next directory to list, in a queue that is not empty.
static const char *queue_front()
{
    if (dir_queue.taken == dir_queue.head->used) {
        dir_queue.head = dir_queue.head->next;
        dir_queue.taken = 0;
    }
    return reinterpret_cast<char *>(dir_queue.head + 1) + dir_queue.taken;
}

static void queue_pop(const char *record)
{
    dir_queue.taken += sizeof(char *) + strlen(record + sizeof(char *)) + 1;
    --dir_queue.count;
}

static const char *record_parent(const char *record)
{
    const char *parent;
    memcpy(&parent, record, sizeof parent);
    return parent;
}

// The path of a queued directory: its parent's path, "/", its name; so
// the entries of "/" get paths that begin with two slashes.
static const char *record_path(const char *record)
{
    static char *path;
    static size_t path_size;
    size_t length = 0;
    for (const char *r = record; r; r = record_parent(r))
        length += strlen(r + sizeof(char *)) + 1;
    if (length > path_size) {
        free(path);
        path = static_cast<char *>(malloc(length));
        if (!path)
            die_oom();
        path_size = length;
    }
    size_t end = length - 1;
    path[end] = '\0';
    for (const char *r = record; r; r = record_parent(r)) {
        const char *name = r + sizeof(char *);
        size_t n = strlen(name);
        end -= n;
        memcpy(path + end, name, n);
        if (end > 0)
            path[--end] = '/';
    }
    return path;
}

static ls_entry *ls_classify(ls_entry *e)
{
    switch (e->mode & S_IFMT) {
    case S_IFIFO: e->type = type_fifo; break;
    case S_IFCHR: e->type = type_chr; break;
    case S_IFDIR: e->type = type_dir; break;
    case S_IFBLK: e->type = type_blk; break;
    case S_IFSOCK: e->type = type_socket; break;
    case S_IFLNK: e->type = e->type == type_broken_link ? type_broken_link : type_link; break;
    default: e->type = type_file; break;
    }
    e->suffix = 0;
    if (opt_F || opt_p) {
        e->suffix = type_suffix[e->type];
        bool can_exec = e->type == type_file || e->type == type_chr || e->type == type_blk;
        if (opt_F && can_exec && (e->mode & 0111))
            e->suffix = '*';
    }
    return e;
}

// Reads a symbolic link's text for the long format; false when it can't.
static bool read_link_target(const char *path, ls_entry *e)
{
    char text[readlink_limit + 1];
    ssize_t n = readlink(path, text, readlink_limit);
    if (n < 1)
        return false;
    e->link_target = arena_copy(text, static_cast<size_t>(n));
    return true;
}

// A subdirectory found while a directory is read is queued by its name
// under that directory's record.
static void ls_add_entry(const char *path, bool quiet)
{
    struct stat st;
    if ((opt_L ? stat(path, &st) : lstat(path, &st)) != 0) {
        if (!quiet) {
            ls_report_errno(path);
            exit_status = -1;
        }
        return;
    }
    bool is_dir = S_ISDIR(st.st_mode);
    bool seen = is_dir && visit_dir(st);
    if (is_dir && !opt_d) {
        // A directory operand: only its path is kept, to be listed.
        if (!seen)
            queue_dir(nullptr, path);
        return;
    }
    ls_entry *e = new_entry(path, st);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (stat(path, &target) == 0)
            e->target_mode = target.st_mode;
        else
            e->type = type_broken_link;
        if (display_mode == display_kind::long_format && !read_link_target(path, e))
            e->type = type_broken_link;
    }
    ls_classify(e);
    append(file_list, e);
    if (is_dir && opt_R && strcmp(path, ".") != 0 && strcmp(path, "..") != 0 && !seen)
        queue_dir(listing_dir, path);
}

// The colour value of LS_COLORS that applies to an entry, or null.
static bool colour_item_matches(const char *item, const ls_entry *e)
{
    switch (item[0]) {
    case 'b': return e->type == type_blk;
    case 'c': return e->type == type_chr;
    case 'd': return item[1] == 'i' && e->type == type_dir;
    case 'e': return (e->mode & 0111) != 0;
    case 'l': return e->type == type_link;
    case 'o': return e->type == type_broken_link;
    case 'p': return e->type == type_fifo;
    case 's': return e->type == type_socket;
    default: return false;
    }
}

// A letter item's value starts after its two letters and '='.
static const char *colour_item_value(const char *item)
{
    if (item[1] == '\0' || item[2] == '\0')
        return "";
    return item + 3;
}

static const char *colour_for(const ls_entry *e)
{
    const char *fallback = nullptr;
    const char *item = ls_colors;
    for (;;) {
        if (item[0] == '*') {
            // The '=' is searched in the rest of the text, not only this item.
            const char *eq = strchr(item + 1, '=');
            if (eq) {
                size_t len = static_cast<size_t>(eq - (item + 1));
                if (len <= e->name_len && memcmp(e->name + e->name_len - len, item + 1, len) == 0)
                    return eq + 1;
            }
        } else if (colour_item_matches(item, e)) {
            return colour_item_value(item);
        } else if (item[0] == 'f' && e->type == type_file) {
            fallback = colour_item_value(item);
        }
        const char *colon = strchr(item, ':');
        if (!colon)
            return fallback;
        item = colon + 1;
    }
}

static uint32_t ls_print_name(const ls_entry *e)
{
    const char *colour = ls_colors ? colour_for(e) : nullptr;
    if (colour) {
        put_bytes("\033[", 2);
        put_bytes(colour, strcspn(colour, ":"));
        put_char('m');
        put_name(e->name, e->name_len);
        put_bytes("\033[0m", 4);
    } else {
        put_name(e->name, e->name_len);
    }
    if (e->suffix)
        put_char(e->suffix);
    return e->name_len + (e->suffix ? 1 : 0);
}

static const ls_entry *entry_at(const void *p)
{
    return *static_cast<const ls_entry *const *>(p);
}

// Comparisons give -1, 0 or 1, so that -r can always turn them round.
static int ordered(int v)
{
    return opt_r ? -v : v;
}

static int name_order(const ls_entry *a, const ls_entry *b)
{
    // The shorter name's NUL takes part, as in strcmp.
    return bytes_order(a->name, b->name, (a->name_len < b->name_len ? a->name_len : b->name_len) + 1);
}

// Newer first, the whole seconds compared; equal times by name.
static int time_order(time_t ta, time_t tb, const ls_entry *a, const ls_entry *b)
{
    if (ta != tb)
        return ta > tb ? -1 : 1;
    return name_order(a, b);
}

static int cmp_name(const void *a, const void *b)
{
    return ordered(name_order(entry_at(a), entry_at(b)));
}

static int cmp_size(const void *pa, const void *pb)
{
    const ls_entry *a = entry_at(pa);
    const ls_entry *b = entry_at(pb);
    if (a->size != b->size)
        return ordered(a->size > b->size ? -1 : 1);
    return ordered(name_order(a, b));
}

static int cmp_time(const void *pa, const void *pb)
{
    const ls_entry *a = entry_at(pa);
    const ls_entry *b = entry_at(pb);
    return ordered(time_order(a->time, b->time, a, b));
}

// Blanks, the digits and trail, right-aligned in width positions.
static void ls_put_num(uint64_t value, int32_t width, char trail)
{
    char digits[20];
    int64_t n = utoa_dec(digits, value);
    put_blanks(width - n - 1);
    put_bytes(digits, static_cast<size_t>(n));
    put_char(trail);
}

static void put_mode(const ls_entry *e)
{
    mode_t m = e->mode;
    char s[10];
    s[0] = type_char[e->type];
    static constexpr mode_t read_bit[3] = {0400, 040, 04};
    static constexpr mode_t write_bit[3] = {0200, 020, 02};
    static constexpr mode_t exec_bit[3] = {0100, 010, 01};
    static constexpr mode_t special_bit[3] = {04000, 02000, 01000};
    static constexpr char special_exec[3] = {'s', 's', 't'};
    static constexpr char special_only[3] = {'S', 'S', 'T'};
    for (int who = 0; who < 3; ++who) {
        s[1 + who * 3] = (m & read_bit[who]) ? 'r' : '-';
        s[2 + who * 3] = (m & write_bit[who]) ? 'w' : '-';
        bool x = m & exec_bit[who];
        bool special = m & special_bit[who];
        s[3 + who * 3] = special ? (x ? special_exec[who] : special_only[who]) : (x ? 'x' : '-');
    }
    put_bytes(s, sizeof s);
}

static const char *decimal_copy(uint64_t id)
{
    char digits[21];
    int64_t n = utoa_dec(digits, id);
    digits[n] = '\0';
    char *copy = strdup(digits);
    if (!copy)
        die_oom();
    return copy;
}

// The name shown for a user or group id: each distinct id is looked up
// in its file once; an id missing there shows as its number from then on.
static const char *id_name(name_node **cache, uint64_t id, bool is_group)
{
    for (name_node *n = *cache; n; n = n->next)
        if (n->id == id)
            return n->name;
    const char *found = nullptr;
    if (is_group) {
        group *g = group_lookup_by(2, nullptr, static_cast<int64_t>(id));
        found = g ? g->gr_name : nullptr;
    } else {
        passwd *p = passwd_lookup(2, nullptr, static_cast<int64_t>(id));
        found = p ? p->pw_name : nullptr;
    }
    name_node *node = static_cast<name_node *>(malloc(sizeof(name_node)));
    if (!node)
        die_oom();
    node->name = const_cast<char *>(found ? found : decimal_copy(id));
    node->id = id;
    node->next = *cache;
    *cache = node;
    return node->name;
}

// A name (or number) in 8 positions and one blank; a longer one and a blank.
static void put_owner_field(const char *text, size_t len)
{
    put_bytes(text, len);
    put_blanks(len < 8 ? static_cast<int64_t>(9 - len) : 1);
}

static void put_owner_column(name_node **cache, uint64_t id, bool is_group)
{
    if (opt_n) {
        char digits[20];
        put_owner_field(digits, static_cast<size_t>(utoa_dec(digits, id)));
        return;
    }
    const char *name = id_name(cache, id, is_group);
    put_owner_field(name, strlen(name));
}

static void put_human_size(int64_t s)
{
    struct step {
        bool si;
        int64_t above;
        uint64_t half;
        uint64_t tenth;
        char unit;
    };
    // -H: above the powers of 1000; -h: from the powers of 1024 on.
    static constexpr step steps[] = {
        {true, 1000000000, 50000000, 100000000, 'G'},
        {true, 1000000, 50000, 100000, 'M'},
        {true, 1000, 50, 100, 'k'},
        {false, 1073741823, 53687091, 107374182, 'G'},
        {false, 1048575, 52428, 104857, 'M'},
        {false, 1023, 51, 102, 'k'},
    };
    for (const step &row : steps) {
        if (row.si == opt_H && s > row.above) {
            uint64_t tenths = (static_cast<uint64_t>(s) + row.half) / row.tenth;
            ls_put_num(tenths / 10, 6, '.');
            ls_put_num(tenths % 10, 2, row.unit);
            put_char(' ');
            return;
        }
    }
    ls_put_num(static_cast<uint64_t>(s), 9, ' ');
}

static void put_size_column(const ls_entry *e)
{
    if (S_ISCHR(e->mode) || S_ISBLK(e->mode)) {
        ls_put_num(major(e->rdev), 4, ',');
        ls_put_num(minor(e->rdev), 5, ' ');
    } else if (opt_H || opt_h) {
        put_human_size(e->size);
    } else {
        ls_put_num(static_cast<uint64_t>(e->size), 9, ' ');
    }
}

static void put_two_digits(int v)
{
    put_char(static_cast<char>('0' + v / 10));
    put_char(static_cast<char>('0' + v % 10));
}

// A signed number right-aligned in width positions.
static void put_signed(int64_t v, int64_t width)
{
    char digits[21];
    int64_t n = 0;
    if (v < 0)
        digits[n++] = '-';
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    n += utoa_dec(digits + n, magnitude);
    put_blanks(width - n);
    put_bytes(digits, static_cast<size_t>(n));
}

// Thirteen characters: month, day, then the time of day for the last six
// months or the year; a time the C library can't convert shows as seconds.
static void put_date(time_t t)
{
    struct tm broken_down;
    struct tm *tm = localtime_r(&t, &broken_down);
    if (!tm) {
        put_signed(t, 12);
        put_char(' ');
        return;
    }
    put_bytes(month_names[tm->tm_mon], 3);
    put_char(' ');
    put_char(tm->tm_mday >= 10 ? static_cast<char>('0' + tm->tm_mday / 10) : ' ');
    put_char(static_cast<char>('0' + tm->tm_mday % 10));
    put_char(' ');
    if (t <= now && t >= now - recent_seconds) {
        put_two_digits(tm->tm_hour);
        put_char(':');
        put_two_digits(tm->tm_min);
    } else {
        put_signed(static_cast<int64_t>(tm->tm_year) + 1900, 5);
    }
    put_char(' ');
}

static void ls_long_line(ls_entry *e)
{
    if (opt_i)
        ls_put_num(e->ino, 8, ' ');
    if (opt_s)
        ls_put_num(e->blocks, 5, ' ');
    put_mode(e);
    ls_put_num(e->nlink, 6, ' ');
    put_owner_column(&user_names, e->uid, false);
    put_owner_column(&group_names, e->gid, true);
    put_size_column(e);
    put_date(e->time);
    uint32_t link_type = e->type;
    bool is_link = link_type == type_link || link_type == type_broken_link;
    if (is_link) {
        e->type = type_link;
        e->suffix = 0;
    }
    ls_print_name(e);
    if (is_link) {
        put_bytes(" -> ", 4);
        ls_entry target{};
        target.name = const_cast<char *>(e->link_target ? e->link_target : "[readlink failed]");
        target.name_len = static_cast<uint32_t>(strlen(target.name));
        target.mode = e->target_mode;
        target.type = link_type;
        if (link_type == type_link)
            ls_classify(&target);
        ls_print_name(&target);
    }
    put_char('\n');
}

// Widest entry of every power-of-two run of entries, so that the widest
// entry of any column is two lookups whatever row count is tried.
struct width_table {
    uint16_t *level[32];
    uint16_t *block;
};

static void build_width_table(width_table &t, ls_entry *const *entries, uint32_t n)
{
    size_t total = 0;
    uint32_t levels = 0;
    for (uint64_t run = 1; run <= n; run *= 2, ++levels)
        total += n - run + 1;
    t.block = static_cast<uint16_t *>(malloc(total * sizeof(uint16_t)));
    if (!t.block)
        die_oom();
    uint16_t *w = t.block;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t width = entries[i]->name_len + (entries[i]->suffix ? 1 : 0);
        w[i] = static_cast<uint16_t>(width < width_cap ? width : width_cap);
    }
    t.level[0] = w;
    for (uint32_t k = 1; k < levels; ++k) {
        uint16_t *prev = t.level[k - 1];
        uint16_t *cur = prev + (n - (1u << (k - 1)) + 1);
        uint32_t half = 1u << (k - 1);
        for (uint32_t i = 0; i + 2 * half <= n; ++i)
            cur[i] = prev[i] > prev[i + half] ? prev[i] : prev[i + half];
        t.level[k] = cur;
    }
}

// The widest of entries lo .. hi - 1 (hi > lo).
static uint32_t widest(const width_table &t, uint32_t lo, uint32_t hi)
{
    uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(hi - lo));
    uint16_t a = t.level[k][lo];
    uint16_t b = t.level[k][hi - (1u << k)];
    return a > b ? a : b;
}

static uint32_t column_end(uint32_t n, uint32_t rows, uint32_t col)
{
    uint64_t end = static_cast<uint64_t>(col) * rows + rows;
    return end < n ? static_cast<uint32_t>(end) : n;
}

// Whether n entries in columns of the given rows make lines shorter than
// the terminal: every column its widest entry and two blanks, the last
// without the blanks.
static bool layout_fits(const width_table &t, uint32_t n, uint32_t rows)
{
    uint32_t cols = (n + rows - 1) / rows;
    uint64_t line = 0;
    for (uint32_t k = 0; k < cols; ++k) {
        line += widest(t, k * rows, column_end(n, rows, k)) + (k + 1 < cols ? 2 : 0);
        if (line >= term_width)
            return false;
    }
    return true;
}

static void print_columns(ls_entry *const *entries, uint32_t n)
{
    if (n == 0)
        return;
    if (n == 1) {
        ls_print_name(entries[0]);
        put_char('\n');
        return;
    }
    width_table t;
    build_width_table(t, entries, n);
    uint32_t rows = 1;
    while (rows < n && !layout_fits(t, n, rows))
        ++rows;
    uint32_t cols = (n + rows - 1) / rows;
    uint32_t *col_width = static_cast<uint32_t *>(malloc(cols * sizeof(uint32_t)));
    if (!col_width)
        die_oom();
    for (uint32_t k = 0; k < cols; ++k)
        col_width[k] = widest(t, k * rows, column_end(n, rows, k));
    free(t.block);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t k = 0; k < cols; ++k) {
            uint64_t i = static_cast<uint64_t>(k) * rows + r;
            if (i >= n)
                break;
            uint32_t printed = ls_print_name(entries[i]);
            if (k + 1 < cols)
                put_blanks(static_cast<int64_t>(col_width[k]) + 2 - printed);
        }
        put_char('\n');
    }
    free(col_width);
}

static void ls_print_list()
{
    uint32_t n = file_list.count;
    ls_entry **entries = static_cast<ls_entry **>(malloc((n ? 2 * size_t{n} : 1) * sizeof(ls_entry *)));
    if (!entries)
        die_oom();
    uint64_t blocks = 0;
    uint32_t i = 0;
    for (ls_entry *e = file_list.head; e; e = e->next) {
        entries[i++] = e;
        blocks += e->blocks;
    }
    if (sort_cmp)
        sort_pointers(reinterpret_cast<void **>(entries), reinterpret_cast<void **>(entries + n), n, sort_cmp);
    if (headers_on) {
        put_bytes("total ", 6);
        char digits[20];
        put_bytes(digits, static_cast<size_t>(utoa_dec(digits, blocks)));
        put_char('\n');
    }
    switch (display_mode) {
    case display_kind::columns:
        print_columns(entries, n);
        break;
    case display_kind::one_per_line:
        for (i = 0; i < n; ++i) {
            ls_print_name(entries[i]);
            put_char('\n');
        }
        break;
    case display_kind::long_format:
        for (i = 0; i < n; ++i)
            ls_long_line(entries[i]);
        break;
    default:
        if (n > 0) {
            ls_err_line("display mode not supported yet.");
            exit(1);
        }
        break;
    }
    free(entries);
    headers_on = true;
}

// Lists one directory, entered so that its entries are examined by their
// short names; the directory that ls started in is kept open to come back
// to (when it can't be read, a path descriptor keeps it all the same).
// The directory is opened and then entered, which refuses what entering
// and then opening it would (no search permission, no read permission)
// with the same error, and is read straight into a buffer of ours: many
// small directories cost few calls each.
static void ls_list_dir(const char *path)
{
    if (start_dir < 0) {
        start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (start_dir < 0)
            start_dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (start_dir < 0) {
            // Without a way back, later relative paths would be looked up
            // in the wrong place: this directory is not entered.
            ls_report_errno(".");
            return;
        }
    }
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ls_report_errno(path);
        return;
    }
    if (fchdir(fd) != 0) {
        ls_report_errno(path);
        (void)close(fd); // read-only, and nothing was read
        return;
    }
    free_file_list();
    opt_d = true;
    alignas(8) static unsigned char records[32768];
    dir_reader reader = {fd, records, sizeof records, 0, 0};
    dir_entry entry;
    int more;
    while ((more = next_dir_entry(reader, entry)) > 0) {
        const char *name = entry.name;
        if (name[0] == '.') {
            bool dots = name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
            if (dots ? !(opt_a && !opt_A) : !(opt_a || opt_A))
                continue;
        }
        ls_add_entry(name, true);
    }
    if (more < 0)
        ls_report_errno(path);
    (void)close(fd); // read to its end; nothing to recover on close
    if (fchdir(start_dir) != 0)
        ls_report_errno("fchdir");
    ls_print_list();
}

static void scan_option_word(const char *word)
{
    for (const char *p = word + 1; *p; ++p) {
        switch (*p) {
        case '1': display_mode = display_kind::one_per_line; break;
        case 'C': display_mode = display_kind::columns; break;
        case 'x': display_mode = display_kind::across; break;
        case 'l': display_mode = display_kind::long_format; break;
        case 'm': display_mode = display_kind::commas; break;
        case 'S': sort_cmp = cmp_size, shown_time = time_kind::modified; break;
        case 't': sort_cmp = cmp_time, shown_time = time_kind::modified; break;
        case 'c': sort_cmp = cmp_time, shown_time = time_kind::changed; break;
        case 'u': sort_cmp = cmp_time, shown_time = time_kind::accessed; break;
        case 'f': sort_cmp = nullptr, shown_time = time_kind::modified; break;
        case 'a': opt_a = true; break;
        case 'A': opt_A = true; break;
        case 'd': opt_d = true; break;
        case 'F': opt_F = true; break;
        case 'p': opt_p = true; break;
        case 'L': opt_L = true; break;
        case 'R': opt_R = true; break;
        case 'r': opt_r = true; break;
        case 'i': opt_i = true; break;
        case 's': opt_s = true; break;
        case 'n': opt_n = true; break;
        case 'h': opt_h = true; break;
        case 'H': opt_H = true; break;
        case 'b':
        case 'g':
        case 'o': break;
        default: invalid_option(*p);
        }
    }
}

static void probe_terminal()
{
    screen_errors = isatty(2);
    winsize ws;
    if (ioctl(1, TIOCGWINSZ, &ws) != 0) {
        if (display_mode == display_kind::columns || display_mode == display_kind::across)
            display_mode = display_kind::one_per_line;
        ls_colors = nullptr;
        return;
    }
    term_width = ws.ws_col;
    screen_names = true;
}

static void put_header(const char *name, bool blank_line)
{
    if (blank_line)
        put_char('\n');
    put_name(name, strlen(name));
    put_bytes(":\n", 2);
}

static void list_queue(bool printed)
{
    while (dir_queue.count > 0) {
        const char *record = queue_front();
        const char *dir = record_path(record);
        if (headers_on)
            put_header(dir, printed);
        printed = true;
        listing_dir = record;
        ls_list_dir(dir);
        queue_pop(record);
    }
}

int main(int argc, char **argv)
{
    plat_tzset();
    now = time(nullptr);
    ls_colors = getenv("LS_COLORS");
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            scan_option_word(argv[i]);
    probe_terminal();
    bool operands = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            ls_add_entry(argv[i], false);
            operands = true;
        }
    }
    if (!operands)
        ls_add_entry(".", false);
    if (dir_queue.count >= 2)
        headers_on = true;
    bool printed = file_list.count > 0;
    if (printed)
        ls_print_list();
    list_queue(printed);
    if (ob_flush(ob_stdout) < 0 || output_failed) {
        report_lost_output({"ls: write error"});
        return 1;
    }
    return exit_status;
}
