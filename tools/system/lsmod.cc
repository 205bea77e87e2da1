// lsmod: lists the loaded kernel modules from /proc/modules in columns.
#include "common/output.h"
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static constexpr char modules_path[] = "/proc/modules";
static constexpr char no_modules[] = "/proc not mounted or kernel with no module support\n";
static constexpr char read_failed[] = "lsmod: can't read /proc/modules\n";
static constexpr char malformed[] = "lsmod: malformed line in /proc/modules\n";
static constexpr char header[] = "Module                  Size  Used by\n";
static constexpr size_t read_room = 65536; // more than any line of the list
static constexpr size_t line_room = 1024;
static constexpr size_t size_end = 27;   // the column of the size's last digit
static constexpr size_t count_start = 30; // the column of the reference count

// The four fields of a module line, each ended by a blank.
struct module_line {
    const char *name;
    size_t name_len;
    const char *size;
    size_t size_len;
    const char *refs;
    size_t refs_len;
    const char *users;
    size_t users_len;
};

// false, after a note, when the bytes can't all be written.
static bool put_out(const char *bytes, size_t len)
{
    if (write_out(bytes, len))
        return true;
    (void)report_stdout_error("lsmod"); // the caller's status says it
    return false;
}

// The next field of [p, end): up to its blank, which must come before the
// line's newline; p moves past the blank.
static bool take_field(const char *&p, const char *end, const char *&field, size_t &len)
{
    field = p;
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    if (p >= end || *p != ' ')
        return false;
    len = static_cast<size_t>(p - field);
    ++p;
    return true;
}

static bool parse_line(const char *&p, const char *end, module_line &m)
{
    if (!take_field(p, end, m.name, m.name_len) || !take_field(p, end, m.size, m.size_len) ||
        !take_field(p, end, m.refs, m.refs_len) || !take_field(p, end, m.users, m.users_len))
        return false;
    // The rest of the line (state, address) is not shown.
    while (p < end && *p != '\n')
        ++p;
    if (p < end)
        ++p;
    return true;
}

static size_t fit(size_t len, size_t at)
{
    return at >= line_room ? 0 : (len < line_room - at ? len : line_room - at);
}

// The output line, cut to the line buffer; its length through len.
static void format_line(const module_line &m, char *line, size_t &len)
{
    memset(line, ' ', line_room);
    memcpy(line, m.name, fit(m.name_len, 0));
    // The size's last digit stands in its column, over the name when that is long.
    size_t size_len = m.size_len < size_end + 1 ? m.size_len : size_end + 1;
    memcpy(line + size_end + 1 - size_len, m.size + m.size_len - size_len, size_len);
    size_t users_len = m.users_len;
    if (users_len == 1 && m.users[0] == '-')
        users_len = 0;
    else if (users_len > 0 && m.users[users_len - 1] == ',')
        --users_len;
    // Room for the count, a blank, the users and the newline.
    size_t refs_len = fit(m.refs_len, count_start + 2);
    memcpy(line + count_start, m.refs, refs_len);
    line[count_start + refs_len] = ' ';
    size_t users_at = count_start + refs_len + 1;
    users_len = fit(users_len, users_at + 1);
    memcpy(line + users_at, m.users, users_len);
    line[users_at + users_len] = '\n';
    len = users_at + users_len + 1;
}

int main()
{
    int fd = open(modules_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        (void)write(2, no_modules, sizeof no_modules - 1); // the status says it
        return 1;
    }
    if (!put_out(header, sizeof header - 1))
        return 1;
    // The file reports no size: it is read to its end, and the lines
    // complete so far are listed before the next read.
    static char data[read_room];
    static char line[line_room];
    size_t have = 0;
    for (bool at_end = false; !at_end;) {
        ssize_t n = read(fd, data + have, sizeof data - have);
        if (n < 0) {
            (void)write(2, read_failed, sizeof read_failed - 1); // the status says it
            return 1;
        }
        have += static_cast<size_t>(n);
        at_end = n == 0;
        const char *end = data + have;
        if (!at_end) {
            const char *newline = static_cast<const char *>(memrchr(data, '\n', have));
            end = newline ? newline + 1 : data;
        }
        // A malformed line ends the list, and so does one longer than the
        // buffer (which it fills without a newline).
        bool too_long = end == data && have == sizeof data;
        const char *p = data;
        while (p < end || too_long) {
            module_line m;
            if (too_long || !parse_line(p, end, m)) {
                (void)write(2, malformed, sizeof malformed - 1); // the status says it too
                return 1;
            }
            size_t len = 0;
            format_line(m, line, len);
            if (!put_out(line, len))
                return 1;
        }
        have -= static_cast<size_t>(end - data);
        memmove(data, end, have);
    }
    return 0;
}
