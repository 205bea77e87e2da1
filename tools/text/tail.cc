// tail: prints the last lines or bytes of its inputs, or all from a given line or byte on, and can follow growing files.
#include "common/errout.h"
#include "common/fd.h"
#include "common/numtext.h"
#include "common/output.h"
#include "platform/bytes.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Settings, set once by the option scan.
static uint64_t count = 10;
static bool bytes_mode = false;
static bool from_start = false;
static unsigned plus_words = 0;
static unsigned follow = 0;
static unsigned quiet = 0;
static unsigned verbose = 0;
static int32_t watch_pid = 0;
static uint32_t sleep_secs = 1;
static bool show_headers = true;
static unsigned stdin_uses = 0;
static uint64_t file_count = 0;

// One input; the list is circular around a head that carries no file.
struct tail_file {
    tail_file *prev;
    tail_file *next;
    int fd;
    const char *name;
    uint64_t size; // 0 for a FIFO; in follow mode the size seen at the last poll
};
static tail_file files = {&files, &files, -1, nullptr, 0};

constexpr size_t block_size = 32768;
constexpr size_t stream_block_size = 4096;
constexpr size_t follow_block_size = 8192;
constexpr size_t ring_read_size = 2048;
constexpr size_t chunk_size = 65536;
constexpr uint64_t max_stream_lines = 4194304; // the most last lines a stream may ask for
constexpr int err_truncated = 666; // our own number for a followed file that shrank

constexpr char usage_text[] = "tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...";
constexpr char write_error[] = "tail: write error!"; // the odd wording is what scripts match
constexpr char stdin_name[] = "standard input";

// Texts of this tool's own, odd ones included ("directory search
// permissions denied"): scripts match them.
constexpr errno_text errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_efault, err_eexist,
    err_enotdir, err_enospc, err_erofs, err_enametoolong, err_eloop,
    {err_truncated, "file truncated"},
};

static char block[block_size];
static char stream_block[stream_block_size];
static char follow_block[follow_block_size];

// "tail: NAME: text"; the status is left alone.
static void report_errno(const char *name)
{
    report_errno_line("tail: ", name, errno_table);
}

// A read that fails where the method has no message of its own: the output
// is incomplete, so the run fails.
static void read_failed(const char *name)
{
    report_errno(name);
    exit_status = 1;
}

static void no_memory(const char *name)
{
    errno = ENOMEM;
    read_failed(name);
}

[[noreturn]] static void usage()
{
    usage_exit(usage_text);
}

// Output that ends the input when it fails: "write error!" and a failed run.
[[nodiscard]] static bool put_out(const char *p, size_t n)
{
    if (write_full(1, p, n))
        return true;
    report_lost_output({write_error});
    exit_status = 1;
    return false;
}

static uint64_t parse_count(const char *text)
{
    if (*text == '+') {
        from_start = true;
        ++text;
    }
    uint64_t value = 0;
    // Wraps instead of refusing (a count of 2^64 means 0): scripts rely on it.
    while (*text >= '0' && *text <= '9')
        value = value * 10 + static_cast<uint64_t>(*text++ - '0');
    if (*text == '\0')
        return value;
    bytes_mode = true;
    // Only the letter right after the digits counts ("5kx" is 5k): scripts rely on it.
    switch (*text) {
    case 'b':
        return value * 512;
    case 'k':
        return value * 1024;
    case 'm':
        return value * 1048576;
    case 'c':
        return value;
    default:
        usage();
    }
}

// The value of -c, -n, -p or -s: the rest of the argument, else the next one.
static const char *option_value(int argc, char **argv, int &i)
{
    if (argv[i][2] != '\0')
        return argv[i] + 2;
    if (i + 1 >= argc)
        usage();
    return argv[++i];
}

static void add_file(int fd, const char *name)
{
    if (fd < 0) {
        report_errno(name); // the run still ends with 0: scripts rely on it
        return;
    }
    struct stat st;
    if (fstat(fd, &st) < 0) {
        report_errno(name);
        close_input(fd);
        return;
    }
    if (S_ISDIR(st.st_mode))
        return; // directories are skipped without a word
    tail_file *f = static_cast<tail_file *>(malloc(sizeof(tail_file)));
    if (!f) {
        no_memory(name);
        return;
    }
    f->fd = fd;
    f->name = name;
    f->size = S_ISFIFO(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    f->prev = files.prev;
    f->next = &files;
    files.prev->next = f;
    files.prev = f;
    ++file_count;
}

static void drop_file(tail_file *f)
{
    f->prev->next = f->next;
    f->next->prev = f->prev;
    close_input(f->fd);
    free(f);
}

[[nodiscard]] static bool print_header(const char *name, bool first)
{
    const char *open = "\n==> ";
    return put_out(open + (first ? 1 : 0), first ? 4 : 5) && put_out(name, strlen(name)) &&
           put_out(" <==\n", 5);
}

// From the current position to the end, or until `limit` bytes are
// copied, in blocks of the buffer's size.
static void copy_through(tail_file *f, char *buf, size_t size, uint64_t limit)
{
    while (limit > 0) {
        ssize_t n = read(f->fd, buf, limit < size ? static_cast<size_t>(limit) : size);
        if (n == 0)
            return;
        if (n < 0) {
            read_failed(f->name);
            return;
        }
        if (!put_out(buf, static_cast<size_t>(n)))
            return;
        limit -= static_cast<uint64_t>(n);
    }
}

// A file is copied only as far as it reached when it was added: what it
// gains later is for follow mode, and a file that is also the output
// would otherwise feed on itself without end.
static void copy_to_end(tail_file *f)
{
    uint64_t limit = UINT64_MAX;
    off_t at = f->size > 0 ? lseek(f->fd, 0, SEEK_CUR) : -1;
    if (at >= 0)
        limit = static_cast<uint64_t>(at) < f->size ? f->size - static_cast<uint64_t>(at) : 0;
    copy_through(f, block, block_size, limit);
}

[[nodiscard]] static bool seek_to(tail_file *f, uint64_t offset)
{
    if (lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) >= 0)
        return true;
    read_failed(f->name);
    return false;
}

// The start of line `target` in p[0..n), counting newlines into `line`
// (line 1 starts the input); null when it is not in this block.
static const char *find_line_start(const char *p, size_t n, uint64_t &line, uint64_t target)
{
    const char *end = p + n;
    while (p < end) {
        const char *nl = find_byte(p, '\n', static_cast<size_t>(end - p));
        if (!nl)
            return nullptr;
        p = nl + 1;
        if (++line == target)
            return p;
    }
    return nullptr;
}

static void last_bytes_seekable(tail_file *f)
{
    uint64_t start = f->size > count ? f->size - count : 0;
    if (seek_to(f, start))
        copy_to_end(f);
}

static void from_byte_seekable(tail_file *f)
{
    if (count > static_cast<uint64_t>(INT64_MAX))
        return; // no file reaches that far
    if (seek_to(f, count))
        copy_to_end(f);
}

constexpr size_t not_found = SIZE_MAX;

// Walks p[0..n) backward, counting newlines; the offset after the newline
// that brings the count to `wanted`, or not_found.
static size_t scan_back(const char *p, size_t n, uint64_t &newlines, uint64_t wanted)
{
    size_t end = n;
    while (end > 0) {
        const char *nl = find_byte_back(p, '\n', end);
        if (!nl)
            return not_found;
        end = static_cast<size_t>(nl - p);
        if (++newlines == wanted)
            return end + 1;
    }
    return not_found;
}

// Scans backward from the end for the newline before the last `count`
// lines.  An unterminated last line counts as a line of its own.
static void last_lines_seekable(tail_file *f)
{
    uint64_t offset = f->size >= block_size ? f->size - block_size : 0;
    // Not beyond the size at the start: see copy_to_end.
    size_t length = f->size < block_size ? static_cast<size_t>(f->size) : block_size;
    uint64_t wanted = count + 1; // wraps to 0 for the largest count: never found
    uint64_t newlines = 0;
    bool last_block = true;
    for (;;) {
        if (!seek_to(f, offset))
            return;
        if (length == 0) {
            copy_to_end(f); // the whole file holds no more lines than asked
            return;
        }
        ssize_t got = read(f->fd, block, length);
        if (got < 0) {
            copy_to_end(f);
            return;
        }
        size_t n = static_cast<size_t>(got);
        size_t start = not_found;
        if (last_block) {
            last_block = false;
            if (n > 0 && block[n - 1] != '\n' && ++newlines == wanted)
                start = n;
        }
        if (start == not_found)
            start = scan_back(block, n, newlines, wanted);
        if (start != not_found) {
            if (put_out(block + start, n - start))
                copy_to_end(f);
            return;
        }
        if (offset >= block_size) {
            offset -= block_size;
        } else {
            length = static_cast<size_t>(offset);
            offset = 0;
        }
    }
}

// From line `count` on, reading forward from the current position; also the
// line form of "+N".
static void from_line_seekable(tail_file *f)
{
    if (count < 2) {
        copy_to_end(f);
        return;
    }
    uint64_t line = 1;
    for (;;) {
        ssize_t n = read(f->fd, block, block_size);
        if (n == 0)
            return; // the input ends before that line
        if (n < 0) {
            copy_to_end(f);
            return;
        }
        const char *start = find_line_start(block, static_cast<size_t>(n), line, count);
        if (start) {
            if (put_out(start, static_cast<size_t>(block + n - start)))
                copy_to_end(f);
            return;
        }
    }
}

// The copy of the streams counted from the start: a failed write is
// reported with its error and copying goes on.  A failed read here is
// reported without failing the run: scripts rely on it.
static void stream_copy(tail_file *f, const char *p, size_t n)
{
    for (;;) {
        if (n > 0 && !write_full(1, p, n)) {
            report_errno(f->name);
            exit_status = 1;
        }
        ssize_t got = read(f->fd, stream_block, stream_block_size);
        if (got == 0)
            return;
        if (got < 0) {
            report_errno(f->name);
            return;
        }
        p = stream_block;
        n = static_cast<size_t>(got);
    }
}

// Reads and drops `skip` bytes; false when the input ended or failed first.
[[nodiscard]] static bool skip_bytes(tail_file *f, uint64_t skip)
{
    while (skip > 0) {
        size_t want = skip < stream_block_size ? static_cast<size_t>(skip) : stream_block_size;
        ssize_t got = read(f->fd, stream_block, want);
        if (got == 0)
            return false;
        if (got < 0) {
            report_errno(f->name);
            return false;
        }
        skip -= static_cast<uint64_t>(got);
    }
    return true;
}

static void from_byte_stream(tail_file *f)
{
    if (skip_bytes(f, count))
        stream_copy(f, stream_block, 0);
}

static void from_line_stream(tail_file *f)
{
    if (count < 2) {
        stream_copy(f, stream_block, 0);
        return;
    }
    uint64_t line = 1;
    for (;;) {
        ssize_t n = read(f->fd, stream_block, stream_block_size);
        if (n == 0)
            return;
        if (n < 0) {
            report_errno(f->name);
            return;
        }
        const char *start = find_line_start(stream_block, static_cast<size_t>(n), line, count);
        if (start) {
            stream_copy(f, start, static_cast<size_t>(stream_block + n - start));
            return;
        }
    }
}

// The last `count` bytes of a stream, kept in a ring of about count + 8 KiB.
static void last_bytes_stream(tail_file *f)
{
    uint64_t wanted = count;
    if (wanted > UINT64_MAX - 16383) {
        no_memory(f->name);
        return;
    }
    uint64_t ring_size = (wanted + 16383) & ~static_cast<uint64_t>(8191);
    void *map = mmap(nullptr, ring_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        no_memory(f->name);
        return;
    }
    char *ring = static_cast<char *>(map);
    uint64_t pos = 0;
    uint64_t wrap_end = 0;
    bool wrapped = false;
    for (;;) {
        ssize_t n = read(f->fd, ring + pos, ring_read_size);
        if (n == 0)
            break;
        if (n < 0) {
            read_failed(f->name);
            break;
        }
        uint64_t end = pos + static_cast<uint64_t>(n);
        if (end > ring_size - ring_read_size) {
            wrap_end = end;
            wrapped = true;
            pos = 0;
        } else {
            pos = end;
        }
    }
    // The newest bytes run from 0 to pos, the older ones from pos to wrap_end.
    if (!wrapped) {
        uint64_t k = wanted < pos ? wanted : pos;
        (void)put_out(ring + pos - k, k);
    } else if (wanted > pos) {
        if (put_out(ring + wrap_end - (wanted - pos), wanted - pos))
            (void)put_out(ring, pos);
    } else {
        (void)put_out(ring + pos - wanted, wanted);
    }
    (void)munmap(map, ring_size); // our own mapping: nothing to report
}

// The kept part of a stream: pieces of 64 KiB in input order, each with the
// number of newlines it holds.  A piece let go at the front is kept as the
// spare for the next one at the end: the system library may give each
// piece its own mapping, and mapping and unmapping one per 64 KiB read
// costs more than the reading.
struct chunk {
    char *data;
    size_t used;
    uint64_t newlines;
};
struct chunk_list {
    chunk *items;
    size_t first;
    size_t count;
    size_t capacity;
    uint64_t newlines;
    char *spare;
};

static void free_chunks(chunk_list &list)
{
    for (size_t i = 0; i < list.count; ++i)
        free(list.items[list.first + i].data);
    free(list.items);
    free(list.spare);
}

// A new empty piece at the end; false when memory runs out.
[[nodiscard]] static bool push_chunk(chunk_list &list)
{
    if (list.first + list.count == list.capacity) {
        if (list.first > 0) {
            memmove(list.items, list.items + list.first, list.count * sizeof(chunk));
            list.first = 0;
        } else {
            size_t capacity = list.capacity ? list.capacity * 2 : 64;
            chunk *items = static_cast<chunk *>(realloc(list.items, capacity * sizeof(chunk)));
            if (!items)
                return false;
            list.items = items;
            list.capacity = capacity;
        }
    }
    char *data = list.spare ? list.spare : static_cast<char *>(malloc(chunk_size));
    if (!data)
        return false;
    list.spare = nullptr;
    list.items[list.first + list.count++] = {data, 0, 0};
    return true;
}

// The last `count` lines of a stream.  Pieces at the front are let go as
// soon as the pieces after them hold more newlines than are asked for; at
// the end the kept text is scanned backward as a seekable file is.
static void last_lines_stream(tail_file *f)
{
    uint64_t n = count;
    if (n > max_stream_lines) {
        // More lines than a stream may ask for: only an input that can seek has them.
        if (lseek(f->fd, 0, SEEK_CUR) < 0)
            exit(2); // silent status 2 is how scripts tell this case
        last_lines_seekable(f);
        return;
    }
    uint64_t wanted = n + 1;
    chunk_list list = {nullptr, 0, 0, 0, 0, nullptr};
    for (;;) {
        if ((list.count == 0 || list.items[list.first + list.count - 1].used == chunk_size) &&
            !push_chunk(list)) {
            free_chunks(list);
            no_memory(f->name);
            return;
        }
        chunk &c = list.items[list.first + list.count - 1];
        ssize_t got = read(f->fd, c.data + c.used, chunk_size - c.used);
        if (got <= 0) {
            if (got < 0)
                read_failed(f->name);
            if (c.used == 0) {
                free(c.data);
                --list.count;
            }
            break;
        }
        uint64_t k = count_byte(reinterpret_cast<unsigned char *>(c.data + c.used), static_cast<size_t>(got), '\n');
        c.used += static_cast<size_t>(got);
        c.newlines += k;
        list.newlines += k;
        while (list.count > 1 && list.newlines - list.items[list.first].newlines >= wanted) {
            list.newlines -= list.items[list.first].newlines;
            free(list.spare);
            list.spare = list.items[list.first].data;
            ++list.first;
            --list.count;
        }
    }
    // Find where the output starts: piece `at`, offset `from`.
    size_t at = 0;
    size_t from = 0;
    uint64_t newlines = 0;
    for (size_t i = list.count; i-- > 0;) {
        const chunk &c = list.items[list.first + i];
        if (i == list.count - 1 && c.data[c.used - 1] != '\n' && ++newlines == wanted) {
            at = i;
            from = c.used;
            break;
        }
        size_t start = scan_back(c.data, c.used, newlines, wanted);
        if (start != not_found) {
            at = i;
            from = start;
            break;
        }
    }
    for (size_t i = at; i < list.count; ++i) {
        const chunk &c = list.items[list.first + i];
        if (!put_out(c.data + from, c.used - from))
            break;
        from = 0;
    }
    free_chunks(list);
}

static void tail_one(tail_file *f)
{
    if (f->size > 0) {
        if (from_start)
            bytes_mode ? from_byte_seekable(f) : from_line_seekable(f);
        else
            bytes_mode ? last_bytes_seekable(f) : last_lines_seekable(f);
    } else {
        if (from_start)
            bytes_mode ? from_byte_stream(f) : from_line_stream(f);
        else
            bytes_mode ? last_bytes_stream(f) : last_lines_stream(f);
    }
}

static void tail_all()
{
    for (tail_file *f = files.next; f != &files; f = f->next) {
        if (show_headers && !print_header(f->name, f == files.next))
            continue;
        tail_one(f);
    }
}

// The "+N" form: the same for every kind of input.
static void tail_plus()
{
    for (tail_file *f = files.next; f != &files; f = f->next) {
        // Even the first header starts with a newline in the "+N" form: scripts rely on it.
        if (show_headers && !print_header(f->name, false))
            continue;
        if (!bytes_mode) {
            from_line_seekable(f);
        } else if (count <= static_cast<uint64_t>(INT64_MAX) &&
                   lseek(f->fd, static_cast<off_t>(count), SEEK_SET) >= 0) {
            copy_to_end(f);
        } else if (skip_bytes(f, count)) {
            copy_to_end(f); // an input that cannot seek is read past those bytes
        }
    }
}

static void follow_check()
{
    for (tail_file *f = files.next; f != &files;) {
        tail_file *next = f->next;
        struct stat st;
        if (fstat(f->fd, &st) < 0) {
            report_errno(f->name);
            drop_file(f);
            f = next;
            continue;
        }
        uint64_t now = S_ISFIFO(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        if (now != f->size && (!show_headers || print_header(f->name, false))) {
            bool grown = f->size < now;
            f->size = now;
            bool readable = true;
            if (!grown) {
                errno = err_truncated;
                report_errno(f->name);
                // A file cut and written again between two polls (a log
                // rotated by truncation) holds only what came after the
                // cut: all of it is new.
                readable = lseek(f->fd, 0, SEEK_SET) == 0;
                if (!readable)
                    read_failed(f->name);
            }
            if (readable)
                copy_through(f, follow_block, follow_block_size, UINT64_MAX);
        }
        f = next;
    }
}

// An input that is also the output would, followed, read back what it
// is given and grow without end: it is not followed.
static void drop_output_inputs()
{
    struct stat out;
    if (fstat(1, &out) < 0 || !S_ISREG(out.st_mode))
        return;
    for (tail_file *f = files.next; f != &files;) {
        tail_file *next = f->next;
        struct stat st;
        if (fstat(f->fd, &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
            (void)report("tail: ", f->name, "input file is output file");
            drop_file(f);
        }
        f = next;
    }
}

static bool pid_gone()
{
    return kill(watch_pid, 0) < 0 && errno == ESRCH;
}

static void follow_sleep()
{
    timespec t = {static_cast<time_t>(sleep_secs), 0};
    (void)nanosleep(&t, nullptr); // an early wake only makes the next poll sooner
}

// Sets the settings from the options; the index of the first operand.
static int scan_options(int argc, char **argv)
{
    int i = 1;
    for (; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] == '+') {
            ++plus_words;
            bytes_mode = false;
            count = parse_count(a + 1);
            continue;
        }
        if (a[0] != '-' || a[1] == '\0')
            break; // the first operand; "-" is standard input
        if (a[1] == '-' && a[2] == '\0') {
            ++i;
            break;
        }
        if (a[1] >= '0' && a[1] <= '9') {
            bytes_mode = false;
            count = parse_count(a + 1);
            continue;
        }
        switch (a[1]) {
        case 'c':
            bytes_mode = true;
            count = parse_count(option_value(argc, argv, i));
            break;
        case 'n':
            bytes_mode = false;
            count = parse_count(option_value(argc, argv, i));
            if (bytes_mode)
                usage(); // "-n 5k" is refused though "-5k" means bytes: scripts rely on both
            break;
        case 'p':
            watch_pid = atoi_sat(option_value(argc, argv, i));
            break;
        case 's':
            sleep_secs = static_cast<uint32_t>(atoi_sat(option_value(argc, argv, i)));
            break;
        case 'f': // the rest of the word is ignored ("-fq" is "-f"): scripts rely on it
            ++follow;
            break;
        case 'q':
            ++quiet;
            break;
        case 'v':
            ++verbose;
            break;
        default:
            usage();
        }
    }
    return i;
}

int main(int argc, char **argv)
{
    // A closed output pipe makes write fail instead of ending the process.
    (void)signal(SIGPIPE, SIG_IGN); // cannot fail for this signal
    int i = scan_options(argc, argv);
    if (i >= argc) {
        ++stdin_uses;
        add_file(0, stdin_name);
    }
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "-") == 0) {
            ++stdin_uses;
            add_file(0, stdin_name);
        } else {
            add_file(open(argv[i], O_RDONLY), argv[i]);
        }
    }
    if (stdin_uses >= 2)
        follow = 0; // standard input named twice turns following off: scripts rely on it
    if (file_count == 1)
        show_headers = false;
    if (verbose > 0)
        show_headers = true;
    if (quiet > 0)
        show_headers = false; // -q wins over -v in any order: scripts rely on it
    if (plus_words > 0)
        tail_plus();
    else
        tail_all();
    if (follow == 0)
        return exit_status;
    drop_output_inputs();
    for (;;) {
        if (watch_pid != 0 && pid_gone())
            return exit_status;
        follow_check();
        follow_sleep();
    }
}
