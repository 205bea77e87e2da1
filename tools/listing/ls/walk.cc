// ls: the walk: examines the operands and the entries of each directory,
// keeps what a listing shows, and queues the directories still to list.
// Below an operand every call names one entry in the open descriptor of
// its directory and follows no link (but under -L): a queued directory is
// opened by its name in its parent and listed only while it is still the
// directory examined, so that a name swapped for a link or for another
// directory meanwhile leads the listing nowhere else.  An entry is
// examined only when what is printed needs more of it than its type.
#include "common/dir_entries.h"
#include "common/errout.h"
#include "common/fd.h"
#include "tools/listing/ls/ls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ls {

// Identity of a directory already examined, in an open-addressing table
// whose slots in use are marked in a bitmap beside it.
struct dir_id {
    uint64_t dev;
    uint64_t ino;
};

entry_list file_list;
dir_queue_list dir_queue;
// The records of one list, taken back all at once when the next
// directory is read.
static chunk *arena_first;
static chunk *arena_current;
static dir_record *listing; // the directory being read
static dir_id *visited_dirs;
static uint64_t *visited_used; // one bit a slot
static size_t visited_slots;
static size_t visited_count;
static int start_dir = -1; // where ls started: the operands are opened from there
// Directories held open for the ones queued below them, and how many may
// be; the others are found again from an open one above when their turn
// comes.
static uint32_t open_levels;
static uint32_t open_levels_most;

constexpr char type_suffix[] = {0, '@', '@', '/', '=', '|', 0, 0};
constexpr uint32_t readlink_limit = 4095;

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

// A chunk of at least 64 KiB with room for need bytes.
static chunk *new_chunk(size_t need)
{
    size_t size = need > 65536 ? need : 65536;
    chunk *c = static_cast<chunk *>(malloc(sizeof(chunk) + size));
    if (!c)
        die_oom();
    *c = chunk{nullptr, size, 0};
    return c;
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
        chunk *c = new_chunk(n);
        // Chunks stay for the next lists, in the order they were made.
        chunk **last = &arena_first;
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

static char *record_name(dir_record *r)
{
    return reinterpret_cast<char *>(r + 1);
}

// A record and its name, rounded up so that the next record is aligned.
static size_t record_size(size_t name_len)
{
    return (sizeof(dir_record) + name_len + 1 + 7) & ~size_t{7};
}

static void queue_dir(dir_record *parent, const char *name, const struct stat &st)
{
    size_t len = strlen(name);
    size_t need = record_size(len);
    chunk *tail = dir_queue.tail;
    if (!tail || tail->size - tail->used < need) {
        chunk *c = new_chunk(need);
        if (tail)
            tail->next = c;
        if (!dir_queue.head)
            dir_queue.head = c;
        dir_queue.tail = c;
        tail = c;
    }
    dir_record *r = reinterpret_cast<dir_record *>(reinterpret_cast<char *>(tail + 1) + tail->used);
    *r = dir_record{parent, st.st_dev, st.st_ino, nullptr, -1, 0, false, 0};
    memcpy(record_name(r), name, len + 1);
    tail->used += need;
    ++dir_queue.count;
    if (parent)
        ++parent->waiting;
}

// The next directory to list, in a queue that is not empty.
static dir_record *queue_front()
{
    if (dir_queue.taken == dir_queue.head->used) {
        dir_queue.head = dir_queue.head->next;
        dir_queue.taken = 0;
    }
    return reinterpret_cast<dir_record *>(reinterpret_cast<char *>(dir_queue.head + 1) + dir_queue.taken);
}

static void queue_pop(dir_record *r)
{
    dir_queue.taken += record_size(strlen(record_name(r)));
    --dir_queue.count;
}

// The path of a queued directory: its parent's path, "/", its name; so
// the entries of "/" get paths that begin with two slashes.
static const char *record_path(dir_record *record)
{
    static char *path;
    static size_t path_size;
    size_t length = 0;
    for (dir_record *r = record; r; r = r->parent)
        length += strlen(record_name(r)) + 1;
    if (length > path_size) {
        free(path);
        path = static_cast<char *>(malloc(length));
        if (!path)
            die_oom();
        path_size = length;
    }
    size_t end = length - 1;
    path[end] = '\0';
    for (dir_record *r = record; r; r = r->parent) {
        const char *name = record_name(r);
        size_t n = strlen(name);
        end -= n;
        memcpy(path + end, name, n);
        if (end > 0)
            path[--end] = '/';
    }
    return path;
}

// Half the descriptors that the process may have, less a few for its
// other files, and at most 1024: enough that the directories of a wide
// tree are rarely found again.  Two at the least, so that a deep one's
// levels are not each found again from the top.
static uint32_t open_levels_limit()
{
    rlimit limit;
    rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur / 2 : 0;
    return most > 1024 + 8 ? 1024 : most > 10 ? static_cast<uint32_t>(most - 8) : 2;
}

// The records whose descriptors are open, so that one can be let go when
// the process has no descriptor left for the directory to list next.
static dir_record **open_records;
static size_t open_records_count;
static size_t open_records_room;

static void close_record(dir_record *r)
{
    close_input(r->fd);
    r->fd = -1;
    if (r->kept) {
        r->kept = false;
        --open_levels;
    }
    dir_record *last = open_records[--open_records_count];
    open_records[r->open_at] = last;
    last->open_at = r->open_at;
}

// One directory fewer waits for r: its descriptor goes once none does.
static void release(dir_record *r)
{
    if (--r->waiting > 0 || r->fd < 0)
        return;
    close_record(r);
}

static void hold(dir_record *r, int fd)
{
    if (open_records_count == open_records_room) {
        size_t room = open_records_room ? open_records_room * 2 : 16;
        auto *grown = static_cast<dir_record **>(realloc(open_records, room * sizeof *open_records));
        if (!grown)
            die_oom();
        open_records = grown;
        open_records_room = room;
    }
    r->open_at = static_cast<uint32_t>(open_records_count);
    open_records[open_records_count++] = r;
    r->fd = fd;
    r->kept = open_levels < open_levels_most;
    if (r->kept)
        ++open_levels;
}

// Out of descriptors: one held for later, other than needed's, is let go
// (found again when its turn comes), and fewer are held from now on.
// false when there is none to let go.
static bool shed_level(const dir_record *needed)
{
    for (size_t i = open_records_count; i-- > 0;) {
        dir_record *r = open_records[i];
        if (r == needed)
            continue;
        close_record(r);
        open_levels_most = open_levels > 1 ? open_levels : 1;
        return true;
    }
    return false;
}

// Whether the directory open as fd is the one examined, and may be
// searched: "." is looked up in it, which only search permission allows.
// ESTALE when it is another.
static bool is_examined(int fd, const dir_record *r)
{
    struct stat st;
    if (fstatat(fd, ".", &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (st.st_dev == r->dev && st.st_ino == r->ino)
        return true;
    errno = ESTALE;
    return false;
}

// Opens the directory r by its one name in at (an operand by its path),
// following no link but under -L, if it is still the directory examined.
static int open_examined(int at, dir_record *r, int how)
{
    int fd = openat(at, record_name(r), how | O_DIRECTORY | O_CLOEXEC | (opt_L ? 0 : O_NOFOLLOW));
    if (fd >= 0 && !is_examined(fd, r)) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

// Opens r again, its descriptor closed for want of room: from the nearest
// directory above it that is open (else from the operand's path), level
// by level by each one's name, each checked.
static int reopen(dir_record *r)
{
    static dir_record **levels;
    static size_t levels_room;
    dir_record *from = r->parent;
    size_t n = 1;
    for (; from && from->fd < 0; from = from->parent)
        ++n;
    if (n > levels_room) {
        free(levels);
        levels = static_cast<dir_record **>(malloc(n * sizeof *levels));
        if (!levels)
            die_oom();
        levels_room = n;
    }
    size_t i = n;
    for (dir_record *level = r; level != from; level = level->parent)
        levels[--i] = level;
    int at = from ? from->fd : start_dir;
    for (i = 0; i < n; ++i) {
        int fd = open_examined(at, levels[i], O_PATH);
        if (i > 0)
            close_keeping_errno(at);
        if (fd < 0)
            return -1;
        at = fd;
    }
    return at;
}

// The descriptor of r, whose subdirectories are being listed; -1 with
// errno when it can't be had.
static int held_fd(dir_record *r)
{
    if (r->fd >= 0)
        return r->fd;
    int fd = reopen(r);
    if (r->anchor) {
        release(r->anchor);
        r->anchor = nullptr;
    }
    if (fd >= 0)
        hold(r, fd);
    return fd;
}

// After r has been read: its descriptor stays while subdirectories of it
// wait, if there is room; else the nearest directory above that is held
// stays open until they are listed, to find r again from.
static void keep_or_close(dir_record *r, int fd)
{
    if (r->waiting > 0 && open_levels < open_levels_most) {
        hold(r, fd);
        return;
    }
    close_input(fd);
    if (r->waiting == 0)
        return;
    for (dir_record *above = r->parent; above; above = above->parent) {
        if (above->fd >= 0 && above->kept) {
            ++above->waiting;
            r->anchor = above;
            return;
        }
    }
}

ls_entry *ls_classify(ls_entry *e)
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
static bool read_link_target(int at, const char *name, ls_entry *e)
{
    char text[readlink_limit + 1];
    ssize_t n = readlinkat(at, name, text, readlink_limit);
    if (n < 1)
        return false;
    e->link_target = arena_copy(text, static_cast<size_t>(n));
    return true;
}

// A link's target is examined only where its kind is shown: the colours
// tell a link that leads nowhere, and the long format marks the target
// as -F and -p mark names.
static bool link_target_needed()
{
    return ls_colors || (display_mode == display_kind::long_format && (opt_F || opt_p));
}

// A link named name in the directory at (an operand: its path).
static void describe_link(int at, const char *name, ls_entry *e)
{
    struct stat target;
    if (link_target_needed()) {
        if (fstatat(at, name, &target, 0) == 0)
            e->target_mode = target.st_mode;
        else
            e->type = type_broken_link;
    }
    if (display_mode == display_kind::long_format && !read_link_target(at, name, e))
        e->type = type_broken_link;
}

// An operand is examined by its path; a directory is queued to be
// listed, under -d shown as well.
void ls_add_operand(const char *path)
{
    struct stat st;
    if ((opt_L ? stat(path, &st) : lstat(path, &st)) != 0) {
        ls_report_errno(path);
        exit_status = -1;
        return;
    }
    bool is_dir = S_ISDIR(st.st_mode);
    bool seen = is_dir && visit_dir(st);
    if (is_dir && !opt_d) {
        if (!seen)
            queue_dir(nullptr, path, st);
        return;
    }
    ls_entry *e = new_entry(path, st);
    if (S_ISLNK(st.st_mode))
        describe_link(AT_FDCWD, path, e);
    ls_classify(e);
    append(file_list, e);
    if (is_dir && opt_R && !is_dot_entry(path) && !seen)
        queue_dir(nullptr, path, st);
}

// Whether printing a directory's entries needs their status, not only
// the type that the listing gives: the long format, the '*' of -F,
// colours, sorting by size or time, the blocks of a total line, and
// under -L whether a link leads anywhere.
static bool entries_need_status()
{
    return display_mode == display_kind::long_format || opt_F || ls_colors || opt_L || headers_on ||
           sort_cmp == cmp_size || sort_cmp == cmp_time;
}

// An entry of the directory open as dir, examined by its one name there
// when the listing needs it, or when its type is needed and the listing
// can't tell it, or when it is a directory that -R may list.
static void add_dir_entry(int dir, const dir_entry &d, bool examine)
{
    struct stat st;
    bool typed = d.type != DT_UNKNOWN || !(opt_R || opt_p);
    if (examine || !typed || (opt_R && d.type == DT_DIR)) {
        if (fstatat(dir, d.name, &st, opt_L ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
            return; // an entry that can't be examined is left out
    } else {
        memset(&st, 0, sizeof st);
        st.st_mode = DTTOIF(d.type);
    }
    ls_entry *e = new_entry(d.name, st);
    if (S_ISLNK(st.st_mode))
        describe_link(dir, d.name, e);
    ls_classify(e);
    append(file_list, e);
    // A directory is listed once however often it is met (a bind mount,
    // a link back up under -L).
    if (opt_R && S_ISDIR(st.st_mode) && !visit_dir(st) && !is_dot_entry(d.name))
        queue_dir(listing, d.name, st);
}

// Opens a queued directory to list it, from its parent's descriptor (an
// operand from where ls started); -1 when it can't be, reported.
static int open_queued(dir_record *r, const char *path)
{
    if (start_dir < 0) {
        // Refused when the starting directory can't be searched, even
        // for a directory named by its full path, as ls always has.
        start_dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (start_dir < 0) {
            ls_report_errno(".");
            return -1;
        }
    }
    int fd;
    do {
        int at = r->parent ? held_fd(r->parent) : start_dir;
        fd = at < 0 ? -1 : open_examined(at, r, O_RDONLY);
    } while (fd < 0 && errno == EMFILE && shed_level(r->parent));
    if (fd >= 0)
        return fd;
    if (errno == ESTALE || errno == ELOOP || errno == ENOTDIR)
        ls_report(path, "changed while being listed"); // no longer the directory examined
    else
        ls_report_errno(path);
    return -1;
}

// Lists one directory: its entries are read straight into a buffer of
// ours, so many small directories cost few calls each.
static void ls_list_dir(dir_record *r, const char *path)
{
    int fd = open_queued(r, path);
    if (fd >= 0) {
        free_file_list();
        bool examine = entries_need_status();
        alignas(8) static unsigned char records[32768];
        dir_reader reader = {fd, records, sizeof records, 0, 0};
        dir_entry entry;
        int more;
        listing = r;
        while ((more = next_dir_entry(reader, entry)) > 0) {
            if (entry.name[0] == '.') {
                bool dots = is_dot_entry(entry.name);
                if (dots ? !(opt_a && !opt_A) : !(opt_a || opt_A))
                    continue;
            }
            add_dir_entry(fd, entry, examine);
        }
        if (more < 0)
            ls_report_errno(path);
        keep_or_close(r, fd);
    }
    if (r->parent)
        release(r->parent);
    if (fd >= 0)
        ls_print_list();
}

void list_queue(bool printed)
{
    open_levels_most = open_levels_limit();
    while (dir_queue.count > 0) {
        dir_record *r = queue_front();
        const char *dir = record_path(r);
        if (headers_on)
            put_header(dir, printed);
        printed = true;
        ls_list_dir(r, dir);
        queue_pop(r);
    }
}

}
