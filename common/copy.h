// Moving bytes from one descriptor to another: by the kernel where the two
// allow it, else by reads and complete writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

enum class copy_way { sendfile, splice, through_pipe, reads };
enum class copy_fault { none, read, write };

// One copy from in to out, at their offsets, which it moves on as reads and
// writes would.  buf (buf_size bytes) carries what goes by read and write.
struct byte_copy {
    int in;
    int out;
    char *buf;
    size_t buf_size;
    copy_way way;
    bool in_file;     // in is a regular file or a block device
    bool moved;       // the kernel has moved bytes of this copy
    copy_fault fault; // after a failure: the side that failed (errno: why)
    off_t room_end;   // where the room set aside in out ends; 0: none
};

// The copy from in to out, its way chosen by in's type (in_mode, its
// st_mode; 0 when not known): sendfile from a file or block device, splice
// from a pipe; from anything else (a terminal, a socket, a device) reads,
// which take what a read takes.
[[nodiscard]] byte_copy start_copy(int in, mode_t in_mode, int out, char *buf, size_t buf_size);

// Moves what one read of count (above 0) bytes would take from in, and
// writes all of it to out: from a file count bytes unless its end comes
// first, from anything else what the read would return.  The count moved;
// 0 at in's end; -1 when a read or a write failed (c.fault, errno), what
// moved before it staying written.
[[nodiscard]] ssize_t copy_piece(byte_copy &c, size_t count);

// Moves count bytes, fewer when in ends first (or c.fault when a read or a
// write failed): the count moved.
uint64_t copy_span(byte_copy &c, uint64_t count);

// Asks out's file system for room for the length bytes that are about to
// be copied to out's offset, without changing its size: a file system that
// reserves its blocks page by page as they are written (ext4, f2fs) then
// takes them in one step.  Only for a regular file that holds nothing from
// its offset on, and a copy of reserve_least bytes or more (smaller ones are
// not worth the calls); a file system that can't is written as it would be
// without.  A file copied into that room goes through a pipe of the
// process's own of 1 MiB in place of sendfile, which goes through the
// kernel's pipe of 16 pages: at an offset that is not a page's (a tar
// member's data, 512 bytes past its header) each of sendfile's steps costs
// enough that sixteen times fewer pay for the second call.  Without the
// room, ext4 takes writes that large more slowly than sendfile's.
constexpr uint64_t reserve_least = uint64_t{1} << 20;
void reserve_room(byte_copy &c, uint64_t length);

// After the copy: the room that it did not fill (it ended early, or
// failed) is given back, and out takes no more blocks than it holds.
void give_back_room(byte_copy &c);

// The copy of a file whose length is known beforehand, as every tool that
// knows it makes it: room for the expected bytes set aside (reserve_room),
// then count bytes moved as copy_span moves them, then the room that the
// copy did not fill given back.  The count moved.
uint64_t copy_into_room(byte_copy &c, uint64_t expected, uint64_t count);
