// tar: creates, lists and extracts tar archives, optionally through a compressor.
// This part: the command line, the reporters, the user and group id lists
// and the compressor pipe.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/errout.h"
#include "common/fd.h"
#include "common/outbuf.h"
#include "common/replace.h"
#include "platform/error_text.h"
#include "platform/exec.h"
#include "platform/zone.h"
#include "tools/archive/tar/tar.h"

namespace tar {

// The settings and state that the writer and the reader share (tar.h).
int verbosity;
bool unlink_first;
uid_t euid;
int archive_fd = -1;
pid_t compressor_pid = -1;
id_entry *user_ids;
id_entry *group_ids;

enum class tar_command { create, extract, list };

// Which program the archive passes through.
enum class compressor : int {
    none = 0,
    program = 1, // compress_prog
    bzip2 = 2,
};

static compressor compress = compressor::none;
static const char *compress_prog = "gzip"; // null: the option word named no program
static bool reading;

// An archive file that exists is written under a passing name and takes
// the old one's place only once tar and its compressor have ended well
// (in the folder it was made in, held open: -C does not move it).
static replacement archive_file;
static bool replacing;

// The regular files that are the archive, by device and inode: a member
// read from one grows the archive by itself at every run, and one written
// into the one being read cuts off the rest of the restore.
struct archive_file_id {
    dev_t dev;
    ino_t ino;
};
static archive_file_id archive_files[2];
static size_t archive_file_count;

static constexpr char msg_usage[] =
    "usage: tar czvf file.tar.gz filename...\n       tar xzvUf file.tar.gz\n";
static constexpr char msg_unknown_command[] = "unknown command, expected [ctx]\n";
static constexpr char msg_open_archive[] = "could not open tar file\n";
static constexpr char msg_chdir[] = "chdir";
static constexpr char msg_pipe[] = "pipe failed\n";
static constexpr char msg_fork[] = "could not fork to exec gzip/bzip2";
static constexpr char msg_dup2[] = "dup2 failed\n";
static constexpr char msg_execvp[] = "could not execvp gzip/bzip2";
static constexpr char msg_compressor_failed[] = "compressor failed\n";
static constexpr char msg_listing_failed[] = "could not write listing\n";

static bool compressor_ended_well();

[[noreturn]] void tar_die(const char *message)
{
    // Whatever went wrong after the compressor failed came of its failure:
    // an archive it did not give, a pipe it no longer reads.
    if (compressor_pid > 0 && !compressor_ended_well())
        message = msg_compressor_failed;
    (void)eputs(message); // nothing better to do when standard error fails
    if (replacing)
        drop_replacement(archive_file);
    close_input(0); // a decompressor still writing ends on the broken pipe
    exit(1);
}

// "Could not ", what, " \"", path, "\": ", text and "\n".
void tar_warn_text(const char *what, const char *path, const char *text)
{
    const char *pieces[] = {"Could not ", what, " \"", path, "\": ", text, "\n"};
    for (const char *piece : pieces)
        // Diagnostics are not checked: there is nowhere else to report them.
        (void)write(2, piece, strlen(piece));
}

void tar_warn(const char *what, const char *path)
{
    tar_warn_text(what, path, error_text(errno));
}

// A missing or unreadable file that the archive leaves out fails the run.
void tar_warn_left_out(const char *what, const char *path)
{
    tar_warn(what, path);
    exit_status = 1;
}

// ---- the archive's own files ----

static void note_archive_file(const struct stat &st)
{
    if (S_ISREG(st.st_mode) && archive_file_count < 2)
        archive_files[archive_file_count++] = {st.st_dev, st.st_ino};
}

static void note_archive_fd(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0)
        note_archive_file(st);
}

bool is_archive_file(const struct stat &st)
{
    for (size_t i = 0; i < archive_file_count; ++i)
        if (archive_files[i].dev == st.st_dev && archive_files[i].ino == st.st_ino)
            return true;
    return false;
}

// ---- user and group id lists ----

static void add_id_line(const char *line, const char *end, id_entry *&head, int colons)
{
    const char *colon[8];
    int count = 0;
    for (const char *p = line; p < end; ++p) {
        if (*p != ':')
            continue;
        if (count < 8)
            colon[count] = p;
        ++count;
    }
    if (count != colons)
        return;
    uint32_t id = 0;
    for (const char *p = colon[1] + 1; p < colon[2]; ++p) {
        if (*p < '0' || *p > '9')
            return;
        id = id * 10 + static_cast<uint32_t>(*p - '0');
    }
    char *name = strndup(line, static_cast<size_t>(colon[0] - line));
    if (!name)
        return;
    id_entry *e = static_cast<id_entry *>(malloc(sizeof(id_entry)));
    if (!e) {
        free(name);
        return;
    }
    *e = {name, id, head};
    head = e;
}

// Reads a user or group file once; a later line wins over an earlier one
// because each entry goes in front.  Failures leave the list as it is.
static void load_id_list(const char *path, id_entry *&head, int colons)
{
    struct stat st;
    int fd = open_regular_file(path, st);
    if (fd < 0)
        return;
    off_t size = lseek(fd, 0, SEEK_END);
    void *map = MAP_FAILED;
    if (size > 0)
        map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    close_input(fd);
    if (map == MAP_FAILED)
        return;
    const char *p = static_cast<const char *>(map);
    const char *end = p + size;
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *line_end = nl ? nl : end;
        add_id_line(p, line_end, head, colons);
        p = nl ? nl + 1 : end;
    }
    (void)munmap(map, static_cast<size_t>(size)); // the run needs no more of it
}

const char *name_of_id(const id_entry *list, uint32_t id)
{
    for (; list; list = list->next)
        if (list->id_value == id)
            return list->name;
    return nullptr;
}

bool id_of_name(const id_entry *list, const char *name, uint32_t &id)
{
    for (; list; list = list->next)
        if (strcmp(list->name, name) == 0) {
            id = list->id_value;
            return true;
        }
    return false;
}

// ---- the compressor pipe ----

[[noreturn]] static void exec_compressor(const char *program, bool creating, int report_fd)
{
    // The compressor meets a closed pipe as its own failure, not ours.
    (void)signal(SIGPIPE, SIG_DFL);
    if (program) {
        char *args[3] = {const_cast<char *>(program), const_cast<char *>(creating ? "-c" : "-dc"),
                         nullptr};
        plat_execvp(program, args);
    } else {
        errno = ENOENT;
    }
    int error = errno;
    // The parent learns of the failure here; the message says the rest.
    (void)write(report_fd, &error, sizeof error);
    tar_die(msg_execvp);
}

// Starts the compressor between the archive and tar, and returns only when
// the program runs.
static void start_compressor(bool creating)
{
    const char *program = compress == compressor::bzip2 ? "bzip2" : compress_prog;
    int data[2];
    int report[2];
    if (pipe(data) != 0 || pipe2(report, O_CLOEXEC) != 0)
        tar_die(msg_pipe);
    pid_t pid = plat_fork();
    if (pid == -1)
        tar_die(msg_fork);
    if (pid == 0) {
        replacing = false; // the parent's to keep or to drop
        close_input(report[0]); // only the parent reads the report
        if (creating) {
            if (dup2(data[0], 0) < 0 || dup2(archive_fd, 1) < 0)
                tar_die(msg_dup2);
            (void)close(data[0]); // the copies are closed, the duplicates stay
            if (archive_fd != 1)
                (void)close(archive_fd);
            (void)close(data[1]);
        } else {
            if (dup2(data[1], 1) < 0)
                tar_die(msg_dup2);
            (void)close(data[1]);
            (void)close(data[0]);
        }
        exec_compressor(program, creating, report[1]);
    }
    (void)close(report[1]); // the child holds the writing end until exec
    int error;
    ssize_t n;
    do
        n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close_input(report[0]);
    if (n > 0) {
        int status;
        (void)waitpid(pid, &status, 0); // the child has said why and ended
        tar_die("");
    }
    compressor_pid = pid;
    if (creating) {
        // A compressor that stops reading is reported as failed, not
        // left to kill tar in the middle of a write.
        (void)signal(SIGPIPE, SIG_IGN);
        if (dup2(data[1], archive_fd) < 0)
            tar_die(msg_dup2);
    } else {
        if (dup2(data[0], 0) < 0)
            tar_die(msg_dup2);
    }
    (void)close(data[1]); // the duplicate carries the pipe on
    (void)close(data[0]);
}

// Ends the pipe to the compressor and waits for it; true when it did its
// job.  When reading, one that ends on the broken pipe once tar has read
// what it wanted has done it.
static bool compressor_ended_well()
{
    if (reading)
        close_input(0); // the rest of the stream is not wanted
    else if (archive_fd >= 0)
        // Its end, when tar stops early: what tar failed at is the news.
        (void)close(archive_fd);
    pid_t pid = compressor_pid;
    compressor_pid = -1;
    int status;
    pid_t r;
    do
        r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return r == pid && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                        (reading && WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE));
}

// A compressor that fails fails the run.
static void finish_compressor()
{
    if (compressor_pid > 0 && !compressor_ended_well())
        tar_die(msg_compressor_failed);
}

// ---- the command line ----

static tar_command command_of(const char *word)
{
    switch (word[0]) {
    case 'c': return tar_command::create;
    case 'x': return tar_command::extract;
    case 't': return tar_command::list;
    default: tar_die(msg_unknown_command);
    }
}

// The letters of the command word; returns whether f names the archive.
static bool scan_letters(const char *word)
{
    bool has_f = false;
    bool bzip = false;
    for (const char *p = word; *p; ++p) {
        switch (*p) {
        case 'v': ++verbosity; break;
        case 'z': compress = compressor::program; break;
        case 'j':
        case 'I': bzip = true; break;
        case 'U': unlink_first = true; break;
        case 'f': has_f = true; break;
        default: break;
        }
    }
    if (bzip)
        compress = compressor::bzip2;
    return has_f;
}

// -C and the compressor option words, wherever they stand.
static const char *scan_option_words(int argc, char **argv)
{
    const char *chdir_dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-C") == 0) {
            chdir_dir = i + 1 < argc ? argv[i + 1] : nullptr;
        } else if (strcmp(a, "--use-compress-program") == 0) {
            compress_prog = i + 1 < argc ? argv[i + 1] : nullptr;
            compress = compressor::program;
        } else if (strncmp(a, "--use-compress-program=", 23) == 0) {
            compress_prog = a + 23;
            compress = compressor::program;
        }
    }
    return chdir_dir;
}

static void change_directory(const char *dir)
{
    if (dir && chdir(dir) == -1)
        tar_die(msg_chdir);
}

static void add_operands(int first, int argc, char **argv)
{
    for (int i = first; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-C") == 0) {
            ++i;
            continue;
        }
        if (strncmp(a, "--use-compress-program", 22) == 0) {
            if (a[22] != '=')
                ++i;
            continue;
        }
        add_operand(a);
    }
}

// Opens the archive to create.  A regular file that exists is replaced
// whole by a new one with its mode and owner, where it could be opened for
// writing; a new archive is made 0600.  Standard output, a new file and a
// device, FIFO or socket are written as they are.
static void open_archive(const char *archive_name)
{
    if (!archive_name || strcmp(archive_name, "-") == 0) {
        archive_fd = 1;
        return;
    }
    if (!open_replacement(archive_file, archive_name, "tar", O_TRUNC, 0600,
                          replace_through_links | replace_or_truncate | replace_as_opened |
                              replace_keeps_mode))
        tar_die(msg_open_archive);
    archive_fd = archive_file.fd;
    archive_file.fd = -1; // closed as the archive, by end_archive
    replacing = true;
}

static void create_archive(const char *archive_name, const char *chdir_dir, int first, int argc,
                    char **argv)
{
    open_archive(archive_name);
    note_archive_fd(archive_fd);
    // The old archive, which a new one under a passing name replaces.
    if (replacing && archive_file.in_place >= 0)
        note_archive_fd(archive_file.in_place);
    change_directory(chdir_dir);
    if (compress != compressor::none)
        start_compressor(true);
    add_operands(first, argc, argv);
    end_archive();
    finish_compressor();
    if (!replacing)
        return;
    replacing = false;
    if (!commit_replacement(archive_file))
        tar_warn_left_out("replace", archive_name);
}

static void read_archive_file(const char *archive_name, const char *chdir_dir, bool extracting)
{
    if (archive_name && strcmp(archive_name, "-") != 0) {
        close_input(0); // the archive takes its place
        int fd = open(archive_name, O_RDONLY);
        if (fd < 0)
            tar_die(msg_open_archive);
        if (fd != 0) {
            if (dup2(fd, 0) < 0)
                tar_die(msg_dup2);
            close_input(fd); // descriptor 0 carries it on
        }
    }
    archive_fd = 0;
    reading = true;
    note_archive_fd(0);
    change_directory(chdir_dir);
    if (compress != compressor::none)
        start_compressor(false);
    umask(0);
    start_reading();
    read_archive(extracting);
    stop_reading();
    finish_compressor();
}

}

int main(int argc, char **argv)
{
    using namespace tar;
    plat_tzset(zone_use::inherited); // the compressor inherits TZ
    euid = geteuid();
    if (argc < 2)
        tar_die(msg_usage);
    tar_command command = command_of(argv[1]);
    const char *archive_name = nullptr;
    int first_operand = 2;
    if (scan_letters(argv[1])) {
        if (argc > 2)
            archive_name = argv[2];
        first_operand = 3;
    }
    load_id_list("/system/etc/passwd", user_ids, 6);
    load_id_list("/system/etc/group", group_ids, 3);
    const char *chdir_dir = scan_option_words(argc, argv);
    if (command == tar_command::list)
        ++verbosity;
    if (command == tar_command::create)
        create_archive(archive_name, chdir_dir, first_operand, argc, argv);
    else
        read_archive_file(archive_name, chdir_dir, command == tar_command::extract);
    if (ob_flush(ob_stdout) < 0)
        listing_failed = true;
    if (listing_failed) {
        (void)eputs(msg_listing_failed);
        exit_status = 1;
    }
    return exit_status;
}
