// ls: the output: names with their colours and suffixes, the long line
// (mode, links, owners, size, date), the columns and the list's order.
#include "common/numtext.h"
#include "common/outbuf.h"
#include "common/printable.h"
#include "common/sort.h"
#include "common/userfile.h"
#include "platform/zone.h"
#include "tools/listing/ls/ls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ls {

// A user or group id with the name shown for it.
struct name_node {
    char *name;
    uint64_t id;
    name_node *next;
};

static name_node *user_names;
static name_node *group_names;

constexpr char type_char[] = "-lldspcb";
constexpr const char month_names[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr time_t recent_seconds = 15768000; // about six months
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
bool put_screened(outbuf *ob, const char *s, size_t n)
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
        group *g = group_lookup_by(field_id, nullptr, static_cast<int64_t>(id));
        found = g ? g->gr_name : nullptr;
    } else {
        passwd *p = passwd_lookup(field_id, nullptr, static_cast<int64_t>(id));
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
    struct tm *tm = plat_localtime_r(&t, &broken_down);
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

void ls_print_list()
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
            // -m and -x on a terminal are refused on purpose, in these words,
            // which scripts match
            ls_err_line("display mode not supported yet.");
            exit(1);
        }
        break;
    }
    free(entries);
    headers_on = true;
}

void put_header(const char *name, bool blank_line)
{
    if (blank_line)
        put_char('\n');
    put_name(name, strlen(name));
    put_bytes(":\n", 2);
}

}
