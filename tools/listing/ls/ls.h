// ls: what its parts share: the options and main (ls.cc), the entries, the
// directory walk and its queue (walk.cc), the orderings (sort.cc) and the
// output of names, long lines and columns (print.cc).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>

struct outbuf;

namespace ls {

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

// Memory handed out in order, its bytes right behind this header: the
// records of a list and the directories queued.
struct chunk {
    chunk *next;
    size_t size; // bytes after the header
    size_t used;
};

// A directory queued for listing, in the queue's chunks, which are kept
// for the run: its name follows the record (for an operand its path).
// The records of the directories above it stay where they are, so a path
// is put together only when it is shown, and a directory can be found
// again, level by level, from one above it that is still open.
struct dir_record {
    dir_record *parent; // null for an operand
    uint64_t dev;       // the directory as examined, which it must still be
    uint64_t ino;       // when it is opened
    dir_record *anchor; // the open directory above that it keeps open
                        // while its own descriptor is closed
    int fd;             // open while directories wait for it, else -1
    uint32_t waiting;   // its subdirectories queued and not yet listed, and
                        // the directories below that keep it as anchor
    bool kept;          // fd counts against the open levels' limit
    uint32_t open_at;   // while fd is open, its place in the list of open ones
};

// The queued directories, in the order queued, packed one after another.
struct dir_queue_list {
    chunk *tail;
    chunk *head;  // where the next directory to list is
    size_t taken; // of the head chunk, the bytes already listed
    uint32_t count;
};

using entry_cmp = int (*)(const void *, const void *);

// The time that -t, -c and -u sort by and the long format shows: the
// modification time unless -c or -u was the last sort option.
enum class time_kind { modified, changed, accessed };

// How a list is printed.  -x (across) and -m (commas) are refused when a
// list is to be printed.
enum class display_kind : int32_t { one_per_line, columns, across, long_format, commas };

// Settings, fixed by the options and the terminal probe.
extern display_kind display_mode;
extern entry_cmp sort_cmp;
extern time_kind shown_time;
extern uint32_t term_width;
extern const char *ls_colors;
extern time_t now;
extern bool opt_a, opt_A, opt_d, opt_L, opt_R, opt_F, opt_p, opt_r;
extern bool opt_i, opt_s, opt_n, opt_h, opt_H;
extern bool headers_on;
extern bool output_failed;
// Names go to a terminal (standard output, standard error): shown as text.
extern bool screen_names, screen_errors;

// The list being gathered, and the directories still to list.
extern entry_list file_list;
extern dir_queue_list dir_queue;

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

// ---- ls.cc: reporters ----

void ls_err_line(const char *msg);
void ls_report(const char *path, const char *text);
void ls_report_errno(const char *path);
[[noreturn]] void die_oom();

// ---- walk.cc ----

ls_entry *ls_classify(ls_entry *e);
void ls_add_operand(const char *path);
void list_queue(bool printed);

// ---- sort.cc ----

int cmp_name(const void *a, const void *b);
int cmp_size(const void *a, const void *b);
int cmp_time(const void *a, const void *b);

// ---- print.cc ----

bool put_screened(outbuf *ob, const char *s, size_t n);
void put_header(const char *name, bool blank_line);
void ls_print_list();

}
