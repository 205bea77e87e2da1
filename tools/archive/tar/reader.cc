// tar's reader: reads an archive from descriptor 0, lists its members and
// (extracting) hands each to extract.cc, then copies its data.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/copy.h"
#include "common/numtext.h"
#include "common/output.h"
#include "tools/archive/tar/tar.h"

namespace tar {

// The archive is read through in_buf when nothing but tar can miss the
// bytes read ahead: from a regular file (in_file; the offset is set back at
// the end) or from the decompressor.
static char in_buf[65536];
static size_t in_pos;
static size_t in_len;
static bool in_buffered;
static bool in_file;

static text_buf member_name_buf;
static text_buf link_target_buf;
static text_buf pax_buf;
// Shorthands for the two texts of the member at hand.
static char *member_name;
static char *link_target;
static bool pre_posix_warned;

// What the last extended header ('x') says of the next member, and of a
// sparse member (below) what its header or map says.
struct pax_values {
    bool has_size, has_mtime, has_uid, has_gid;
    int64_t size;
    int64_t mtime;
    uint32_t uid, gid;
    const char *uname; // in pax_buf, or null
    const char *gname;
    bool sparse;
    bool map_in_data; // GNU's form 1.0: the map begins the member's data
    uint64_t real_size;
    size_t map_numbers; // taken into sparse_buf: each piece's offset and length
};
static pax_values pax;

// A sparse member (GNU tar's typeflag 'S', and its extended-header forms
// 0.0, 0.1 and 1.0) holds only the pieces of a file that are not holes:
// its map gives each piece's offset in the file and length, and its data
// is the pieces one after another.
struct sparse_piece {
    uint64_t offset, length;
};
static text_buf sparse_buf;

// Member data is read in pieces of this size.
static constexpr size_t data_piece = 131072;
static constexpr char msg_unexpected_end[] = "unexpected end of tar file\n";
static constexpr char msg_pre_posix[] = "tar: warning: pre-POSIX tar file!\n";
static constexpr char msg_not_tar[] = "tar: this does not look like a tar file to me\n";
static constexpr char msg_no_archive[] = "tar: not a tar archive\n";
static constexpr char msg_bad_checksum[] = "tar: bad header checksum\n";
static constexpr char msg_bad_extension[] = "invalid GNU extension tar header\n";
static constexpr char msg_bad_pax[] = "tar: malformed extended header\n";
static constexpr char msg_no_memory[] = "tar: out of memory\n";
static constexpr char msg_short_link[] = "short read in link target";
static constexpr char msg_short_name[] = "short read in long file name";
static constexpr char msg_short_data[] = "short read reading file data";
static constexpr char msg_bad_sparse[] = "tar: malformed sparse member map\n";

// ---- reading the archive ----

// Reads count bytes of the archive as read_full does.
static ssize_t archive_read(void *buf, size_t count)
{
    if (!in_buffered)
        return read_full(0, buf, count);
    auto *dest = static_cast<char *>(buf);
    size_t done = 0;
    while (done < count) {
        if (in_pos == in_len) {
            if (count - done >= sizeof in_buf) {
                ssize_t n = read_full(0, dest + done, count - done);
                return n < 0 ? -1 : static_cast<ssize_t>(done) + n;
            }
            ssize_t n = read(0, in_buf, sizeof in_buf);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            in_pos = 0;
            in_len = static_cast<size_t>(n);
        }
        size_t take = in_len - in_pos < count - done ? in_len - in_pos : count - done;
        memcpy(dest + done, in_buf + in_pos, take);
        in_pos += take;
        done += take;
    }
    return static_cast<ssize_t>(done);
}

// Room for n bytes and a NUL; the run ends when memory runs out.
void reserve(text_buf &b, size_t n)
{
    if (n < b.cap)
        return;
    size_t cap = b.cap * 2 > n ? b.cap * 2 : n + 256;
    char *p = static_cast<char *>(realloc(b.text, cap));
    if (!p)
        tar_die(msg_no_memory);
    b.text = p;
    b.cap = cap;
}

// Reads size bytes and their fill into b, growing it only as the bytes
// come, so that a size no archive holds costs no memory; false when the
// archive ends first.
static bool read_text(text_buf &b, uint64_t size)
{
    uint64_t total = round_block(size);
    size_t done = 0;
    reserve(b, 0);
    while (done < total) {
        size_t want = total - done < sizeof in_buf ? static_cast<size_t>(total - done) : sizeof in_buf;
        reserve(b, done + want);
        if (archive_read(b.text + done, want) != static_cast<ssize_t>(want))
            return false;
        done += want;
    }
    b.text[size] = '\0';
    return true;
}

// After a text grew: the shorthands follow it.
static void follow_texts()
{
    member_name = member_name_buf.text;
    link_target = link_target_buf.text;
}

void start_reading()
{
    // Room for any name and link target a header holds by itself.
    reserve(member_name_buf, 2 * block);
    reserve(link_target_buf, 2 * block);
    follow_texts();
    member_name[0] = link_target[0] = '\0';
    struct stat st;
    in_file = compressor_pid <= 0 && fstat(0, &st) == 0 && S_ISREG(st.st_mode);
    in_buffered = compressor_pid > 0 || in_file;
}

// Leaves a regular file's offset right after the last block that was used.
void stop_reading()
{
    if (in_file && in_len > in_pos)
        // Only a reader after tar would notice; tar itself is done.
        (void)lseek(0, -static_cast<off_t>(in_len - in_pos), SEEK_CUR);
}

// From an archive that is a regular file, a member's data goes to out by
// the copy of common/copy.h, after what was read ahead: left and keep
// count down what it moved.  An archive that ends early leaves the rest to
// the reads after it, which report it.
static void copy_member_direct(uint64_t &left, uint64_t &keep, int out, char *piece, size_t piece_size)
{
    size_t ahead = in_len - in_pos;
    size_t n = keep < ahead ? static_cast<size_t>(keep) : ahead;
    if (!write_full(out, in_buf + in_pos, n))
        tar_die(msg_short_write);
    in_pos += n;
    left -= n;
    keep -= n;
    byte_copy c = start_copy(0, S_IFREG, out, piece, piece_size);
    uint64_t moved = copy_into_room(c, keep, keep);
    if (c.fault == copy_fault::write)
        tar_die(msg_short_write);
    if (c.fault == copy_fault::read)
        tar_die(msg_short_data);
    left -= moved;
    keep -= moved;
}

// The next left bytes of the archive: the first keep of them written to
// out (when it is open), the rest read past.
static void copy_data(uint64_t left, uint64_t keep, int out)
{
    static char piece[data_piece];
    if (out >= 0 && in_file && keep >= data_piece)
        copy_member_direct(left, keep, out, piece, sizeof piece);
    while (left > 0) {
        size_t want = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
        if (archive_read(piece, want) != static_cast<ssize_t>(want))
            tar_die(msg_short_data);
        if (out >= 0 && keep > 0) {
            size_t n = keep < want ? static_cast<size_t>(keep) : want;
            if (!write_full(out, piece, n))
                tar_die(msg_short_write);
            keep -= n;
        }
        left -= want;
    }
}

// The member's data blocks: written to out (when it is open) up to the
// member's size, read past otherwise.
static void copy_member_data(int64_t size, int out)
{
    if (size > 0)
        copy_data(round_block(static_cast<uint64_t>(size)), static_cast<uint64_t>(size), out);
}

static sparse_piece *sparse_pieces()
{
    return reinterpret_cast<sparse_piece *>(sparse_buf.text);
}

// A sparse member's data into out: each piece where it lies in the file,
// the holes left unwritten, then the file's whole size.
static void copy_sparse_data(int64_t size, int out)
{
    uint64_t left = round_block(static_cast<uint64_t>(size));
    const sparse_piece *p = sparse_pieces();
    for (size_t i = 0; i < pax.map_numbers / 2; ++i) {
        if (lseek(out, static_cast<off_t>(p[i].offset), SEEK_SET) < 0)
            tar_die(msg_short_write);
        copy_data(p[i].length, p[i].length, out);
        left -= p[i].length;
    }
    copy_data(left, 0, -1);
    if (ftruncate(out, static_cast<off_t>(pax.real_size)) != 0)
        tar_die(msg_short_write);
}

// ---- the reader: sparse maps ----

// The next number of a sparse map: offsets and lengths of pieces by turns.
static void add_map_number(uint64_t n)
{
    if (n > INT64_MAX)
        tar_die(msg_bad_sparse);
    size_t at = pax.map_numbers / 2;
    reserve(sparse_buf, (at + 1) * sizeof(sparse_piece));
    sparse_piece &p = sparse_pieces()[at];
    (pax.map_numbers++ % 2 ? p.length : p.offset) = n;
}

// The map of typeflag 'S': count entries of two 12-byte numbers at at, up
// to an empty one; while the byte after them is set, another block of 21
// entries follows the header.
static void read_header_map(const char *at, int count)
{
    static char more[block];
    for (;;) {
        for (int i = 0; i < count && at[24 * i]; ++i) {
            add_map_number(static_cast<uint64_t>(read_number(at + 24 * i, 12)));
            add_map_number(static_cast<uint64_t>(read_number(at + 24 * i + 12, 12)));
        }
        if (!at[24 * count])
            return;
        if (archive_read(more, block) != static_cast<ssize_t>(block))
            tar_die(msg_unexpected_end);
        at = more;
        count = 21;
    }
}

// The map of form 1.0, at the start of the data and filling whole blocks:
// decimal numbers, each ended by a newline, the count of pieces first.
// Returns the bytes of the data that it took.
static uint64_t read_data_map(uint64_t size)
{
    static char text[block];
    uint64_t used = 0;
    size_t at = block;
    uint64_t count = UINT64_MAX; // until read
    char digits[21];
    size_t n = 0;
    while (count == UINT64_MAX || pax.map_numbers < 2 * count) {
        if (at == block) {
            if (size - used < block)
                tar_die(msg_bad_sparse);
            if (archive_read(text, block) != static_cast<ssize_t>(block))
                tar_die(msg_short_data);
            used += block;
            at = 0;
        }
        char c = text[at++];
        if (c != '\n') {
            if (n == sizeof digits - 1)
                tar_die(msg_bad_sparse);
            digits[n++] = c;
            continue;
        }
        digits[n] = '\0';
        n = 0;
        uint64_t value;
        if (!*digits || !parse_decimal(digits, INT64_MAX, value))
            tar_die(msg_bad_sparse);
        if (count == UINT64_MAX)
            count = value;
        else
            add_map_number(value);
    }
    return used;
}

// A sparse member's map, wherever its form keeps it, checked: its pieces
// lie inside the file and its data holds them.  st's size becomes the
// file's; returns the size of the data after the map.
static int64_t take_sparse_map(const tar_header &h, struct stat &st)
{
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (h.typeflag == type_sparse) {
        // GNU's header: the map in the prefix field's place, then the size.
        read_header_map(h.prefix + 41, 4);
        pax.real_size = static_cast<uint64_t>(read_number(h.prefix + 138, 12));
        pax.sparse = true;
    }
    if (!pax.sparse)
        return st.st_size;
    if (pax.map_in_data)
        size -= read_data_map(size);
    const sparse_piece *p = sparse_pieces();
    uint64_t data = 0;
    for (size_t i = 0; i < pax.map_numbers / 2; ++i) {
        data += p[i].length;
        if (p[i].offset + p[i].length > pax.real_size || data > size)
            tar_die(msg_bad_sparse);
    }
    if (pax.map_numbers % 2 || pax.real_size > INT64_MAX)
        tar_die(msg_bad_sparse);
    st.st_size = static_cast<off_t>(pax.real_size);
    return static_cast<int64_t>(size);
}
// ---- the reader: headers ----

static bool is_zero_block(const tar_header &h)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&h);
    for (size_t i = 0; i < sizeof h; ++i)
        if (bytes[i])
            return false;
    return true;
}

static void check_header(const tar_header &h)
{
    if (memcmp(h.magic, "ustar", 5) != 0 && !pre_posix_warned) {
        (void)write(2, msg_pre_posix, sizeof msg_pre_posix - 1); // a warning only
        pre_posix_warned = true;
    }
    for (int i = 0; i < 7; ++i) {
        char c = h.mode[i];
        if (c != ' ' && (c < '0' || c > '7'))
            tar_die(msg_not_tar);
    }
}

static void read_status(const tar_header &h, struct stat &st)
{
    st = {};
    int64_t size = read_number(h.size, sizeof h.size);
    st.st_size = size > 0 ? size : 0;
    st.st_mode = static_cast<mode_t>(read_number(h.mode, sizeof h.mode));
    st.st_uid = static_cast<uid_t>(read_number(h.uid, sizeof h.uid));
    st.st_gid = static_cast<gid_t>(read_number(h.gid, sizeof h.gid));
    auto dev_major = static_cast<unsigned>(read_number(h.devmajor, sizeof h.devmajor));
    auto dev_minor = static_cast<unsigned>(read_number(h.devminor, sizeof h.devminor));
    st.st_rdev = makedev(dev_major, dev_minor);
    st.st_mtime = static_cast<time_t>(read_number(h.mtime, sizeof h.mtime));
    if (pax.has_size)
        st.st_size = pax.size;
    if (pax.has_mtime)
        st.st_mtime = static_cast<time_t>(pax.mtime);
    if (pax.has_uid)
        st.st_uid = pax.uid;
    if (pax.has_gid)
        st.st_gid = pax.gid;
    uint32_t id;
    if (id_of_name(user_ids, pax.uname ? pax.uname : h.uname, id))
        st.st_uid = id;
    if (id_of_name(group_ids, pax.gname ? pax.gname : h.gname, id))
        st.st_gid = id;
    switch (h.typeflag) {
    case type_directory: st.st_mode |= S_IFDIR; st.st_size = 0; break;
    case type_symlink: st.st_mode |= S_IFLNK; st.st_size = 0; break;
    case type_fifo: st.st_mode |= S_IFIFO; st.st_size = 0; break;
    case type_char_device: st.st_mode |= S_IFCHR; st.st_size = 0; break;
    case type_block_device: st.st_mode |= S_IFBLK; st.st_size = 0; break;
    case type_hard_link: st.st_size = 0; break;
    default: break;
    }
}

static void take_field(char *dest, size_t at, const char *field, size_t width)
{
    size_t len = strnlen(field, width);
    memcpy(dest + at, field, len);
    dest[at + len] = '\0';
}

// The name and link target from the header, unless long records gave them.
// The prefix field holds a name's start only in the POSIX form; old GNU
// archives keep times there.
static void take_names(const tar_header &h)
{
    if (!member_name[0]) {
        size_t at = 0;
        if (memcmp(h.magic, "ustar", 6) == 0 && h.prefix[0]) {
            take_field(member_name, 0, h.prefix, sizeof h.prefix);
            at = strlen(member_name);
            if (member_name[at - 1] != '/')
                member_name[at++] = '/';
        }
        take_field(member_name, at, h.name, sizeof h.name);
    }
    if (!link_target[0])
        take_field(link_target, 0, h.linkname, sizeof h.linkname);
}

static void read_long_record(char type, int64_t size)
{
    if (size <= 0)
        tar_die(msg_bad_extension);
    bool link = type == type_long_link;
    if (!read_text(link ? link_target_buf : member_name_buf, static_cast<uint64_t>(size)))
        tar_die(link ? msg_short_link : msg_short_name);
    follow_texts();
}

// ---- the reader: extended headers ----

// A decimal number of the record, up to max; false for anything else, an
// empty value too.
static bool pax_decimal(const char *text, uint64_t max, uint64_t &value)
{
    return *text && parse_decimal(text, max, value);
}

static void pax_text(text_buf &b, const char *value)
{
    size_t len = strlen(value);
    reserve(b, len);
    memcpy(b.text, value, len + 1);
    follow_texts();
}

// A keyword of GNU tar's sparse members, after its "GNU.sparse.": the
// map's numbers (offset and numbytes by turns, or all in map), the file's
// name and size, and the form (major 1: the map in the data).  The counts
// of pieces are what the map itself tells.
static bool sparse_keyword(const char *key, char *value)
{
    uint64_t n;
    if (strcmp(key, "name") == 0) {
        pax_text(member_name_buf, value);
    } else if (strcmp(key, "size") == 0 || strcmp(key, "realsize") == 0) {
        if (!pax_decimal(value, INT64_MAX, n))
            return false;
        pax.real_size = n;
        pax.sparse = true;
    } else if (strcmp(key, "major") == 0) {
        if (strcmp(value, "1") != 0)
            return false;
        pax.map_in_data = true;
    } else if (strcmp(key, "offset") == 0 || strcmp(key, "numbytes") == 0 ||
               strcmp(key, "map") == 0) {
        if ((key[0] == 'o' && pax.map_numbers % 2) || (key[0] == 'n' && !(pax.map_numbers % 2)))
            return false;
        for (char *p = value;;) {
            char *comma = strchrnul(p, ',');
            bool last = !*comma;
            *comma = '\0';
            if (!pax_decimal(p, INT64_MAX, n))
                return false;
            add_map_number(n);
            if (last)
                break;
            p = comma + 1;
        }
    }
    return true;
}

// One keyword of an extended header; false for a value that can't be.
// An empty value leaves the header's own.
static bool pax_keyword(const char *key, char *value)
{
    if (!*value)
        return true;
    uint64_t n;
    if (strncmp(key, "GNU.sparse.", 11) == 0) {
        return sparse_keyword(key + 11, value);
    } else if (strcmp(key, "path") == 0) {
        pax_text(member_name_buf, value);
    } else if (strcmp(key, "linkpath") == 0) {
        pax_text(link_target_buf, value);
    } else if (strcmp(key, "size") == 0) {
        if (!pax_decimal(value, INT64_MAX, n))
            return false;
        pax.size = static_cast<int64_t>(n);
        pax.has_size = true;
    } else if (strcmp(key, "mtime") == 0) {
        // Seconds, perhaps with a fraction, perhaps before 1970: the
        // second that the time falls in.
        bool negative = *value == '-';
        char *dot = strchrnul(value + negative, '.');
        char *fraction = *dot ? dot + 1 : dot;
        *dot = '\0';
        if (!pax_decimal(value + negative, INT64_MAX, n) || (fraction != dot && !*fraction) ||
            fraction[span_of(fraction, '0', '9')])
            return false;
        bool part = fraction[span_of(fraction, '0', '0')] != '\0';
        pax.mtime = negative ? -static_cast<int64_t>(n) - part : static_cast<int64_t>(n);
        pax.has_mtime = true;
    } else if (strcmp(key, "uid") == 0 || strcmp(key, "gid") == 0) {
        if (!pax_decimal(value, UINT32_MAX, n))
            return false;
        bool user = key[0] == 'u';
        (user ? pax.uid : pax.gid) = static_cast<uint32_t>(n);
        (user ? pax.has_uid : pax.has_gid) = true;
    } else if (strcmp(key, "uname") == 0) {
        pax.uname = value;
    } else if (strcmp(key, "gname") == 0) {
        pax.gname = value;
    }
    return true;
}

// An extended header: records of the form "LENGTH KEY=VALUE\n", LENGTH
// counting the whole record.  What they say serves the next member.
static void read_pax_header(int64_t size)
{
    pax = {};
    if (!read_text(pax_buf, static_cast<uint64_t>(size)))
        tar_die(msg_unexpected_end);
    char *p = pax_buf.text;
    char *end = p + size;
    while (p < end) {
        char *q = p;
        size_t len = 0;
        while (q < end && *q >= '0' && *q <= '9' && len <= static_cast<size_t>(end - p))
            len = len * 10 + static_cast<size_t>(*q++ - '0');
        if (q == p || q == end || *q != ' ' || len > static_cast<size_t>(end - p) ||
            len < static_cast<size_t>(q - p) + 3 || p[len - 1] != '\n')
            tar_die(msg_bad_pax);
        char *key = q + 1;
        p[len - 1] = '\0';
        char *eq = static_cast<char *>(memchr(key, '=', static_cast<size_t>(p + len - 1 - key)));
        if (!eq || eq == key)
            tar_die(msg_bad_pax);
        *eq = '\0';
        if (!pax_keyword(key, eq + 1))
            tar_die(msg_bad_pax);
        p += len;
    }
}

// Reads the archive on descriptor 0 to its end, listing and (extracting)
// creating each member.
void read_archive(bool extracting)
{
    static tar_header h;
    bool header_seen = false;
    for (;;) {
        ssize_t got = archive_read(&h, sizeof h);
        if (got == 0) {
            if (!header_seen)
                tar_die(msg_no_archive);
            return;
        }
        if (got != static_cast<ssize_t>(sizeof h))
            tar_die(msg_unexpected_end);
        if (is_zero_block(h))
            return;
        header_seen = true;
        // Nothing of a damaged header is believed: not its name, not its size.
        if (!checksum_matches(h))
            tar_die(msg_bad_checksum);
        check_header(h);
        char type = h.typeflag;
        // Records that serve the next member: never listed or created.
        if (type == type_long_link || type == type_long_name || type == type_pax ||
            type == type_pax_global) {
            int64_t size = read_number(h.size, sizeof h.size);
            if (type == type_pax)
                read_pax_header(size > 0 ? size : 0);
            else if (type == type_pax_global) // says nothing of any one member
                copy_member_data(size, -1);
            else
                read_long_record(type, size);
            continue;
        }
        // A pax name is cut to its field: the NUL below ends a longer one.
        if (pax.uname)
            memcpy(h.uname, pax.uname, strnlen(pax.uname, sizeof h.uname - 1) + 1);
        if (pax.gname)
            memcpy(h.gname, pax.gname, strnlen(pax.gname, sizeof h.gname - 1) + 1);
        h.uname[31] = '\0';
        h.gname[31] = '\0';
        struct stat st;
        read_status(h, st);
        int64_t size = take_sparse_map(h, st);
        if (type != type_multi_volume)
            take_names(h);
        size_t len = strlen(member_name);
        if (len > 0 && member_name[len - 1] == '/' && type == type_none && st.st_size == 0)
            st.st_mode |= S_IFDIR;
        tar_list(st, h, member_name, link_target);
        member m = {st, type, member_name, link_target};
        int out = extracting ? extract_member(m) : -1;
        if (out >= 0 && pax.sparse)
            copy_sparse_data(size, out);
        else
            copy_member_data(size, out);
        if (out >= 0)
            finish_member_file(out, m);
        pax = {};
        if (type != type_multi_volume) {
            member_name[0] = '\0';
            link_target[0] = '\0';
        }
    }
}

}