// What the parts of tar share: the command line with the user and group
// lists and the compressor (command_line.cc), the member writer
// (writer.cc), the reader (reader.cc), the extraction of what the reader
// hands over (extract.cc) and the listing line (listing.cc).
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace tar {

// Settings, set once from the command line.
extern int verbosity; // 0 no listing, 1 names, 2 or more long lines
extern bool unlink_first;
extern uid_t euid;

// The archive: standard output or the file when creating (then the pipe to
// the compressor under the same number; -1 once closed), descriptor 0 when
// reading.
extern int archive_fd;
extern pid_t compressor_pid;

// One accepted line of the user or group file.
struct id_entry {
    char *name;
    uint32_t id_value;
    id_entry *next;
};
extern id_entry *user_ids;
extern id_entry *group_ids;

// The header block.
struct tar_header {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[8]; // magic and version
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char pad[12];
};
static_assert(sizeof(tar_header) == 512);

// The typeflag byte of a header.
constexpr char type_none = '\0'; // a file of any other type, or an old archive's file
constexpr char type_file = '0';
constexpr char type_hard_link = '1'; // to an earlier member; no data
constexpr char type_symlink = '2';
constexpr char type_char_device = '3';
constexpr char type_block_device = '4';
constexpr char type_directory = '5';
constexpr char type_fifo = '6';
constexpr char type_long_name = 'L'; // its data is the next member's name
constexpr char type_long_link = 'K'; // its data is the next member's link target
constexpr char type_multi_volume = 'M'; // the rest of a file begun in another volume
constexpr char type_sparse = 'S'; // GNU's file with holes: its map in the header
constexpr char type_pax = 'x'; // extended header of the next member
constexpr char type_pax_global = 'g'; // extended header of every member after it

// How many of text's first bytes lie from least to most.
inline size_t span_of(const char *text, char least, char most)
{
    size_t n = 0;
    while (text[n] >= least && text[n] <= most)
        ++n;
    return n;
}

constexpr size_t block = 512;
constexpr size_t record = 10240;
// Some of the listing could not be written: the run fails at its end.
extern bool listing_failed;

// ---- command_line.cc: reporters and id lists ----

[[noreturn]] void tar_die(const char *message);
void tar_warn_text(const char *what, const char *path, const char *text);
void tar_warn(const char *what, const char *path);
void tar_warn_left_out(const char *what, const char *path);
// What tar says, and dies with, when a member's file takes less than it is given.
inline constexpr char msg_short_write[] = "short write\n";
// st is one of the files that are the archive (the one written and the
// one it replaces, or the one read): no member is read from it or written
// into it.
bool is_archive_file(const struct stat &st);
inline constexpr char text_archive_itself[] = "it is the archive itself";
const char *name_of_id(const id_entry *list, uint32_t id);
bool id_of_name(const id_entry *list, const char *name, uint32_t &id);

// ---- writer.cc ----

ssize_t read_full(int fd, void *buf, size_t count);
uint64_t round_block(uint64_t n);
int64_t read_number(const char *field, size_t width);
bool checksum_matches(const tar_header &h);
void add_operand(const char *operand);
void end_archive();

// ---- listing.cc ----

void tar_list(const struct stat &st, const tar_header &h, const char *name, const char *target);

// ---- reader.cc ----

// A text that grows with what the archive holds: names, link targets and
// extended headers have no length limit of their own.
struct text_buf {
    char *text;
    size_t cap;
};
void reserve(text_buf &b, size_t n);
void start_reading();
void read_archive(bool extracting);
void stop_reading();

// ---- extract.cc ----

// One member as the reader hands it to extraction.  Extraction may shorten
// the name and the target in place (leading and trailing slashes).
struct member {
    struct stat st;
    char type; // the header's typeflag
    char *name;
    char *target;
};
// Creates the member on disk; returns the descriptor of a regular file
// for the reader to fill with the member's data, else -1.
int extract_member(member &m);
// The file that extract_member opened, filled: its times, its set-id bits
// and its close.
void finish_member_file(int fd, const member &m);

}
