// The device's zone setting and packed zone data (see zone_data.h).
#include "platform/zone_data.h"

#include "common/fd.h"

#include <cstdint>
#include <cstring>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr char property_folder[] = "/dev/__properties__";
constexpr char zone_property[] = "persist.sys.timezone";
constexpr uint32_t area_magic = 0x504f5250;
constexpr uint32_t area_version = 0xfc6ed0ab;
constexpr uint64_t area_header = 128;
// A node: name length, then the offsets of its property, of the nodes
// before and after it on its level, and of its level below; then its name.
constexpr uint64_t node_size = 20;
enum node_field { node_prop = 1, node_left, node_right, node_children };
// A property record: serial (the value's length in its top byte), value.
constexpr uint64_t record_size = 4 + property_value_max;

// The packed file: the first of these that opens is the device's.
constexpr const char *packed_files[] = {
    "/data/misc/zoneinfo/current/tzdata",
    "/apex/com.android.tzdata/etc/tz/tzdata",
    "/system/usr/share/zoneinfo/tzdata",
};
constexpr uint64_t packed_header = 24;
constexpr uint64_t index_entry = 52;
constexpr size_t index_name = 40;
// Entries read at a time.
constexpr size_t index_batch = 64;

// An open file for reading, regular only (a FIFO would hold the tool),
// and its size.
struct input_file {
    int fd;
    uint64_t size;
};

static bool open_input(int folder, const char *path, input_file &in)
{
    struct stat st;
    in.fd = open_regular_file_at(folder, path, st);
    if (in.fd < 0)
        return false;
    in.size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Reads n bytes at offset into to; false unless all of them lie inside the
// file and were read.
static bool read_at(const input_file &in, uint64_t offset, void *to, size_t n)
{
    if (offset > in.size || n > in.size - offset)
        return false;
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(in.fd, static_cast<char *>(to) + got, n - got, static_cast<off_t>(offset + got));
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

static uint32_t little32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static uint32_t big32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The node of the level whose tree starts at offset that is named part
// (n bytes); 0 when there is none. steps counts down the nodes that may
// still be visited, so that offsets that lead round in a loop end.
static uint32_t find_node(const input_file &in, uint32_t offset, const char *part, size_t n, uint64_t &steps)
{
    while (offset != 0 && steps-- > 0) {
        unsigned char node[node_size];
        char name[property_value_max];
        if (!read_at(in, area_header + offset, node, sizeof node))
            return 0;
        uint32_t length = little32(node);
        // Shorter names come first, then the bytes decide.
        int order = n < length ? -1 : n > length ? 1 : 0;
        if (order == 0) {
            if (!read_at(in, area_header + offset + node_size, name, n))
                return 0;
            order = memcmp(part, name, n);
        }
        if (order == 0)
            return offset;
        offset = little32(node + 4 * (order < 0 ? node_left : node_right));
    }
    return 0;
}

// The value of the zone property in the area, when it holds one.
static bool read_area(const input_file &in, char (&value)[property_value_max])
{
    unsigned char header[area_header];
    if (!read_at(in, 0, header, sizeof header) || little32(header + 8) != area_magic ||
        little32(header + 12) != area_version)
        return false;
    uint64_t steps = (in.size - area_header) / node_size;
    uint32_t node = 0; // the root, whose name is empty
    unsigned char fields[node_size];
    for (const char *part = zone_property;; ++part) {
        const char *end = strchrnul(part, '.');
        if (!read_at(in, area_header + node, fields, sizeof fields))
            return false;
        node = find_node(in, little32(fields + 4 * node_children), part, static_cast<size_t>(end - part), steps);
        if (node == 0)
            return false;
        if (*end == '\0')
            break;
        part = end;
    }
    unsigned char record[record_size];
    uint32_t prop;
    if (!read_at(in, area_header + node, fields, sizeof fields) || (prop = little32(fields + 4 * node_prop)) == 0 ||
        !read_at(in, area_header + prop, record, sizeof record))
        return false;
    size_t length = little32(record) >> 24;
    if (length >= property_value_max)
        return false;
    memcpy(value, record + 4, length);
    value[length] = '\0';
    return value[0] != '\0';
}

// Tries the area at path (under folder); closes what it opened.
static bool try_area(int folder, const char *path, char (&value)[property_value_max])
{
    input_file in;
    if (!open_input(folder, path, in))
        return false;
    bool found = read_area(in, value);
    close_input(in.fd);
    return found;
}

// "GMT+h" and "GMT-h" follow the convention opposite to the zone rules':
// the sign is turned round, as the device's library does.
static void flip_gmt_sign(char (&value)[property_value_max])
{
    if (strncmp(value, "GMT", 3) == 0 && (value[3] == '+' || value[3] == '-'))
        value[3] = value[3] == '+' ? '-' : '+';
}

// Tries each area of the property folder, open as folder, until one holds
// the zone. The entries are read with the kernel's call: the library's
// folder reading would bring its whole allocator into the tools.
static bool try_folder(int folder, char (&value)[property_value_max])
{
    alignas(8) char entries[4096];
    long n;
    while ((n = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        // Each entry: inode (8 bytes), offset (8), its length (2), type (1), name.
        for (long at = 0; at + 19 < n;) {
            uint16_t length;
            memcpy(&length, entries + at + 16, sizeof length);
            const char *name = entries + at + 19;
            if (length < 20 || at + length > n)
                break;
            if (name[0] != '.' && try_area(folder, name, value))
                return true;
            at += length;
        }
    }
    return false;
}

property_found read_zone_property(char (&value)[property_value_max])
{
    int folder = open(property_folder, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0)
        return property_found::no_areas;
    struct stat st;
    bool found = false, seen = fstat(folder, &st) == 0;
    if (seen && S_ISDIR(st.st_mode))
        found = try_folder(folder, value); // one area per security context
    else if (seen && S_ISREG(st.st_mode))
        found = read_area({folder, static_cast<uint64_t>(st.st_size)}, value); // one area, before Android 8
    close_input(folder);
    if (!found)
        return property_found::missing;
    flip_gmt_sign(value);
    return property_found::found;
}

// The entry named name in the index of the packed file: where its bytes
// start in the file and how many there are.
static bool find_entry(const input_file &in, const char *name, uint64_t &start, uint64_t &length)
{
    unsigned char header[packed_header];
    if (!read_at(in, 0, header, sizeof header) || memcmp(header, "tzdata", 6) != 0 || header[11] != '\0')
        return false;
    uint64_t index = big32(header + 12), data = big32(header + 16);
    size_t n = strlen(name);
    if (n >= index_name || index < packed_header || data < index || data > in.size)
        return false;
    unsigned char entries[index_batch * index_entry];
    for (uint64_t at = index; data - at >= index_entry;) {
        uint64_t batch = (data - at) / index_entry;
        if (batch > index_batch)
            batch = index_batch;
        if (!read_at(in, at, entries, batch * index_entry))
            return false;
        for (const unsigned char *e = entries; e < entries + batch * index_entry; e += index_entry) {
            if (memcmp(e, name, n) == 0 && e[n] == '\0') {
                start = data + big32(e + index_name);
                length = big32(e + index_name + 4);
                return true;
            }
        }
        at += batch * index_entry;
    }
    return false;
}

long read_zone_file(const char *path, unsigned char *bytes, size_t room)
{
    input_file in;
    if (!open_input(AT_FDCWD, path, in))
        return -1;
    bool read = in.size <= room && read_at(in, 0, bytes, static_cast<size_t>(in.size));
    close_input(in.fd);
    return read ? static_cast<long>(in.size) : -1;
}

long read_packed_zone(const char *name, unsigned char *bytes, size_t room)
{
    input_file in;
    bool opened = false;
    for (const char *path : packed_files)
        if ((opened = open_input(AT_FDCWD, path, in)))
            break;
    // The first packed file that exists is the only one asked.
    if (!opened)
        return -1;
    uint64_t start, length;
    bool read = find_entry(in, name, start, length) && length <= room && read_at(in, start, bytes, length);
    close_input(in.fd);
    return read ? static_cast<long>(length) : -1;
}
