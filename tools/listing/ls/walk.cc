// ls: the walk: examines the operands and the entries of each directory,
// keeps what a listing shows, and queues the directories still to list.
#include "common/dir_entries.h"
#include "common/errout.h"
#include "common/fd.h"
#include "tools/listing/ls/ls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
static const char *listing_dir; // the record of the directory being read
static dir_id *visited_dirs;
static uint64_t *visited_used; // one bit a slot
static size_t visited_slots;
static size_t visited_count;
static int start_dir = -1; // where the walk comes back to after each directory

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

static void queue_dir(const char *parent, const char *name)
{
    size_t len = strlen(name);
    size_t need = sizeof parent + len + 1;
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
void ls_add_entry(const char *path, bool quiet)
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
    if (is_dir && opt_R && !is_dot_entry(path) && !seen)
        queue_dir(listing_dir, path);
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
        close_input(fd);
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
            bool dots = is_dot_entry(name);
            if (dots ? !(opt_a && !opt_A) : !(opt_a || opt_A))
                continue;
        }
        ls_add_entry(name, true);
    }
    if (more < 0)
        ls_report_errno(path);
    close_input(fd);
    if (fchdir(start_dir) != 0)
        ls_report_errno("fchdir");
    ls_print_list();
}

void list_queue(bool printed)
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

}
