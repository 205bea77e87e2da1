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

// The copy from in to out, its way chosen by their types (in_mode and
// out_mode, their st_mode; 0 when not known): from a pipe, splice; from a
// file or block device into a regular file, splice through a pipe of the
// process's own, and into anything else, sendfile; from anything else (a
// terminal, a socket, a device), reads, which take what a read takes.
// sendfile goes through the kernel's own pipe of 16 pages, and into a file
// at an offset that is not a page's (a tar member's data, 512 bytes past
// its header) each of its steps costs enough that a larger pipe pays for
// its second call; into a pipe or a device it is one call for all.
[[nodiscard]] byte_copy start_copy(int in, mode_t in_mode, int out, mode_t out_mode, char *buf,
                                   size_t buf_size);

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
// without.
constexpr uint64_t reserve_least = uint64_t{1} << 20;
void reserve_room(byte_copy &c, uint64_t length);

// After the copy: the room that it did not fill (it ended early, or
// failed) is given back, and out takes no more blocks than it holds.
void give_back_room(byte_copy &c);
