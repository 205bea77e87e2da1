// Fuzz driver: runs a tool's main on one input after another in the same
// process (afl's persistent mode), and puts the process back as the tool
// found it between the runs.  A fork per input costs more than most runs.
//
// QOR_FUZZ_INPUT says where an input goes:
//   argv        NUL-separated words, the arguments after the command name
//   stdin       standard input, a regular file; the driver's own arguments
//               are the tool's
//   file:PATH   the file PATH, written anew before each run
//   env:NAME    the environment variable NAME, up to a first NUL byte
// QOR_FUZZ_STDIN names the file for standard input where the input is not
// standard input (else /dev/null).  QOR_FUZZ_TTY=1 gives standard output a
// pseudo-terminal, which the driver drains after each run.
//
// After a run, the tools' globals get their first values back (see
// tool_state.h), descriptors 0 to 2 are restored and the others that the
// run opened are closed, mappings it left are unmapped, signal dispositions
// it changed are restored, and so are the working directory, umask, signal
// mask and the environment's entries (a run may rewrite one, as the zone's
// stand-in rewrites TZ).  The build links the driver with --wrap for the
// calls below: exit ends only the run, an exec ends it as if the program
// had run (the program is not the tool under test; one that can't be
// started fails as exec would), and a pause ends it with status 0: waiting
// is not what is tested, and a loop that follows a file would wait until it
// is killed.
// QOR_FUZZ_UID=N makes the runs user N's (and group N's), where the fuzzer
// itself runs as root: its own files are then out of a run's reach.
// QOR_FUZZ_ROOT=DIR makes DIR the runs' root: a folder that holds the
// fixtures at the paths they have outside it (the working directory too),
// so that a tool that walks / meets those alone.
// QOR_FUZZ_PLAIN=1 lets execs and pauses happen, as without the driver:
// the fuzzer's runner so keeps inputs that never end out of the corpus.
#pragma clang section bss = "" data = ""
#undef main
#include "common/output.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The tool's main has one of these forms; the one it has is defined.
[[gnu::weak]] int tool_main();
[[gnu::weak]] int tool_main(int argc, char **argv);
[[gnu::weak]] int tool_main(int argc, char **argv, char **envp);

extern "C" {
extern char __start_qor_data[] __attribute__((weak));
extern char __stop_qor_data[] __attribute__((weak));
extern char __start_qor_bss[] __attribute__((weak));
extern char __stop_qor_bss[] __attribute__((weak));
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __real__exit(int status);
[[noreturn]] void __real__Exit(int status);
sighandler_t __real_signal(int sig, sighandler_t handler);
int __real_sigaction(int sig, const struct sigaction *act, struct sigaction *old);
void *__real_mmap64(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
void *__real_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int __real_munmap(void *addr, size_t len);
int __real_execv(const char *path, char *const argv[]);
int __real_execve(const char *path, char *const argv[], char *const envp[]);
int __real_execvp(const char *file, char *const argv[]);
int __real_nanosleep(const struct timespec *want, struct timespec *left);
unsigned __real_sleep(unsigned seconds);
}

__AFL_FUZZ_INIT();

enum class input_kind { argv, stdin_file, named_file, env_var };

// The driver's descriptors sit above what a run may open, so that
// everything between 3 and them can be closed after it.
constexpr int first_own_fd = 1000;
constexpr int own_fd_count = 8;
constexpr int max_words = 64;
constexpr int max_maps = 64;
constexpr size_t max_input = 1 << 16;
// An environment value is cut to this much: a tool may print it to the
// terminal, which holds about 64 KiB before a writer blocks and is drained
// only after the run, so no run may fill it.
constexpr size_t max_env_value = 4096;

static input_kind kind = input_kind::argv;
static const char *input_path;
static const char *env_name;
static int saved_fd[3];
static int cwd_fd;
static int input_fd = -1;
static int tty_master = -1;
static int tty_slave = -1;
static mode_t saved_umask;
static sigset_t saved_mask;
static char *state_copy;

static int tool_argc;
static char **tool_argv;
static char *tool_words[max_words + 2];
static char word_text[max_input + 1];
static char env_entry[max_env_value + 256];
// The environment's entries as the driver found them, and the vector that
// each run starts from, with room for the input's entry.
static char **first_env;
static char **run_env;
static size_t env_count;

// What a run changes that the driver puts back.
static bool in_run;
static bool plain_calls;
static pid_t run_pid;
static jmp_buf run_end;
static int run_status;
static uint64_t signals_changed;
struct sigaction first_action[65];
struct mapping {
    void *addr;
    size_t len;
};
static mapping run_maps[max_maps];
static int run_map_count;

static int call_tool(int argc, char **argv, char **envp)
{
    using main3 = int (*)(int, char **, char **);
    using main2 = int (*)(int, char **);
    using main0 = int (*)();
    if (main3 f = static_cast<main3>(tool_main))
        return f(argc, argv, envp);
    if (main2 f = static_cast<main2>(tool_main))
        return f(argc, argv);
    if (main0 f = static_cast<main0>(tool_main))
        return f();
    return 127;
}

// The tools' sections carry the sanitizer's poisoned red zones between
// their variables, so they are copied without the checked memcpy (and in
// words, which a section of ints need not be aligned for).
[[clang::no_sanitize("address", "undefined")]] static void copy_bytes(char *to, const char *from, size_t n)
{
    volatile char *t = to;
    for (; n >= 8; n -= 8, t += 8, from += 8)
        *reinterpret_cast<volatile uint64_t *>(t) = *reinterpret_cast<const uint64_t *>(from);
    for (; n > 0; --n)
        *t++ = *from++;
}

static size_t data_size()
{
    return __start_qor_data ? static_cast<size_t>(__stop_qor_data - __start_qor_data) : 0;
}

static size_t bss_size()
{
    return __start_qor_bss ? static_cast<size_t>(__stop_qor_bss - __start_qor_bss) : 0;
}

static void save_state()
{
    size_t total = data_size() + bss_size();
    state_copy = static_cast<char *>(malloc(total ? total : 1));
    if (!state_copy)
        abort();
    copy_bytes(state_copy, __start_qor_data, data_size());
    copy_bytes(state_copy + data_size(), __start_qor_bss, bss_size());
}

static void restore_state()
{
    copy_bytes(__start_qor_data, state_copy, data_size());
    copy_bytes(__start_qor_bss, state_copy + data_size(), bss_size());
}

static int own_fd(int fd, int slot)
{
    if (fd < 0)
        abort();
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, first_own_fd + slot);
    if (moved != first_own_fd + slot)
        abort();
    close(fd);
    return moved;
}

static void open_terminal()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        abort();
    const char *name = ptsname(master);
    tty_master = own_fd(master, 4);
    if (!name)
        abort();
    tty_slave = own_fd(open(name, O_RDWR | O_NOCTTY), 5);
    winsize size = {24, 80, 0, 0}; // a new terminal has 0 columns
    (void)ioctl(tty_slave, TIOCSWINSZ, &size);
    int flags = fcntl(tty_master, F_GETFL);
    (void)fcntl(tty_master, F_SETFL, flags | O_NONBLOCK); // a full terminal would hang the run
}

static void drain_terminal()
{
    static char sink[4096];
    while (read(tty_master, sink, sizeof sink) > 0) {
    }
}

// Into the runs' own root, before anything of the fuzzer's is opened:
// the working directory is the folder of the same path inside it.
static void enter_root()
{
    const char *root = getenv("QOR_FUZZ_ROOT");
    if (!root || !*root)
        return;
    static char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chroot(root) != 0 || chdir(cwd) != 0) {
        (void)write(2, "driver: can't enter QOR_FUZZ_ROOT\n", 34);
        abort();
    }
}

static void set_up(int argc, char **argv)
{
    enter_root();
    const char *where = getenv("QOR_FUZZ_INPUT");
    if (!where || strcmp(where, "argv") == 0) {
        kind = input_kind::argv;
    } else if (strcmp(where, "stdin") == 0) {
        kind = input_kind::stdin_file;
    } else if (strncmp(where, "file:", 5) == 0) {
        kind = input_kind::named_file;
        input_path = where + 5;
    } else if (strncmp(where, "env:", 4) == 0 && strlen(where + 4) < sizeof env_entry - max_env_value - 2) {
        kind = input_kind::env_var;
        env_name = where + 4;
    } else {
        (void)write(2, "driver: bad QOR_FUZZ_INPUT\n", 27);
        abort();
    }
    const char *in = getenv("QOR_FUZZ_STDIN");
    saved_fd[0] = own_fd(open(in ? in : "/dev/null", O_RDONLY), 0);
    saved_fd[1] = own_fd(dup(1), 1);
    saved_fd[2] = own_fd(dup(2), 2);
    cwd_fd = own_fd(open(".", O_RDONLY | O_DIRECTORY), 3);
    if (kind == input_kind::stdin_file)
        input_fd = own_fd(memfd_create("input", 0), 6);
    const char *plain = getenv("QOR_FUZZ_PLAIN");
    plain_calls = plain && strcmp(plain, "1") == 0;
    const char *tty = getenv("QOR_FUZZ_TTY");
    if (tty && strcmp(tty, "1") == 0)
        open_terminal();
    saved_umask = umask(0);
    umask(saved_umask);
    sigprocmask(SIG_SETMASK, nullptr, &saved_mask);
    while (environ && environ[env_count])
        ++env_count;
    first_env = static_cast<char **>(malloc((env_count + 1) * sizeof *first_env));
    run_env = static_cast<char **>(malloc((env_count + 2) * sizeof *run_env));
    if (!first_env || !run_env)
        abort();
    for (size_t i = 0; i < env_count; ++i)
        first_env[i] = environ[i];
    first_env[env_count] = nullptr;
    tool_argc = argc;
    tool_argv = argv;
    save_state();
}

// The words of an argv input, after the driver's own name; at most 64.
static int split_words(const unsigned char *data, size_t n)
{
    if (n > max_input)
        n = max_input;
    memcpy(word_text, data, n);
    word_text[n] = '\0';
    int argc = 0;
    tool_words[argc++] = tool_argv[0];
    size_t start = 0;
    for (size_t i = 0; i <= n && argc < max_words + 1; ++i) {
        if (i == n || word_text[i] == '\0') {
            if (i > start || i < n)
                tool_words[argc++] = word_text + start;
            start = i + 1;
        }
    }
    tool_words[argc] = nullptr;
    return argc;
}

// The driver's own arguments, copied, since a tool may write into them.
static int copy_arguments()
{
    size_t used = 0;
    int argc = 0;
    for (int i = 0; i < tool_argc && argc < max_words + 1; ++i) {
        size_t len = strlen(tool_argv[i]);
        if (used + len + 1 > sizeof word_text)
            break;
        memcpy(word_text + used, tool_argv[i], len + 1);
        tool_words[argc++] = word_text + used;
        used += len + 1;
    }
    tool_words[argc] = nullptr;
    return argc;
}

static void write_file(const char *path, const unsigned char *data, size_t n)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return; // the tool meets the missing file like any other
    (void)write_full(fd, data, n); // and a short one too
    close(fd);
}

// The environment of the next run: the first entries, and the input's in
// place of the entry of its name or after the last.  The C library's zone
// is forgotten too: it reads a zone file again only for another TZ, and
// the run's input may be the file that TZ names.
static void reset_env()
{
    static char *no_entries[] = {nullptr};
    environ = no_entries;
    tzset();
    memcpy(run_env, first_env, (env_count + 1) * sizeof *run_env);
    environ = run_env;
}

static void set_env(const unsigned char *data, size_t n)
{
    size_t name_len = strlen(env_name);
    memcpy(env_entry, env_name, name_len);
    env_entry[name_len] = '=';
    size_t value_len = strnlen(reinterpret_cast<const char *>(data), n < max_env_value ? n : max_env_value);
    memcpy(env_entry + name_len + 1, data, value_len);
    env_entry[name_len + 1 + value_len] = '\0';
    size_t i = 0;
    while (run_env[i] && strncmp(run_env[i], env_entry, name_len + 1) != 0)
        ++i;
    if (!run_env[i])
        run_env[i + 1] = nullptr;
    run_env[i] = env_entry;
}

static int prepare_run(const unsigned char *data, size_t n)
{
    restore_state();
    (void)fchdir(cwd_fd);
    umask(saved_umask);
    dup2(saved_fd[0], 0);
    (void)lseek(0, 0, SEEK_SET);
    dup2(tty_slave >= 0 ? tty_slave : saved_fd[1], 1);
    dup2(saved_fd[2], 2);
    reset_env();
    switch (kind) {
    case input_kind::argv:
        return split_words(data, n);
    case input_kind::stdin_file:
        // Not truncated to 0 first: the file's pages stay, and a page
        // the run touches anew costs more than the run.
        (void)ftruncate(input_fd, static_cast<off_t>(n));
        (void)lseek(input_fd, 0, SEEK_SET);
        (void)write_full(input_fd, data, n);
        (void)lseek(input_fd, 0, SEEK_SET);
        dup2(input_fd, 0);
        break;
    case input_kind::named_file:
        write_file(input_path, data, n);
        break;
    case input_kind::env_var:
        set_env(data, n);
        break;
    }
    return copy_arguments();
}

static void clean_up_run()
{
    (void)syscall(SYS_close_range, 3, first_own_fd - 1, 0);
    (void)syscall(SYS_close_range, first_own_fd + own_fd_count, ~0U, 0);
    for (int i = 0; i < run_map_count; ++i)
        (void)__real_munmap(run_maps[i].addr, run_maps[i].len);
    run_map_count = 0;
    for (int sig = 1; sig < 65; ++sig)
        if (signals_changed & (uint64_t{1} << (sig - 1)))
            (void)__real_sigaction(sig, &first_action[sig], nullptr);
    signals_changed = 0;
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    if (tty_master >= 0)
        drain_terminal();
}

static void run_once(const unsigned char *data, size_t n)
{
    int argc = prepare_run(data, n);
    run_pid = getpid();
    in_run = true;
    if (setjmp(run_end) == 0)
        run_status = call_tool(argc, tool_words, environ);
    in_run = false;
    clean_up_run();
}

// True in the run's own process: a child that the tool forked exits and
// execs for real.
static bool in_run_process()
{
    return in_run && getpid() == run_pid;
}

[[noreturn]] static void end_run(int status)
{
    run_status = status;
    longjmp(run_end, 1);
}

static void note_signal(int sig)
{
    if (!in_run || sig < 1 || sig > 64)
        return;
    uint64_t bit = uint64_t{1} << (sig - 1);
    if (!(signals_changed & bit) && __real_sigaction(sig, nullptr, &first_action[sig]) == 0)
        signals_changed |= bit;
}

static void note_mapping(void *p, size_t len)
{
    if (in_run && p != MAP_FAILED && run_map_count < max_maps)
        run_maps[run_map_count++] = mapping{p, len};
}

// Where exec and the pauses are taken over.
static bool emulated_call()
{
    return !plain_calls && in_run_process();
}

// Whether a program could be started: execv's own first checks.
static int exec_result(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode) || access(path, X_OK) != 0) {
        errno = EACCES;
        return -1;
    }
    end_run(0);
}

static int exec_search(const char *file)
{
    if (strchr(file, '/'))
        return exec_result(file);
    const char *path = getenv("PATH");
    if (!path || !*file) {
        errno = ENOENT;
        return -1;
    }
    static char candidate[4096];
    int error = ENOENT; // unless some candidate was there but refused
    for (const char *p = path;; ++p) {
        const char *end = strchrnul(p, ':');
        size_t dir_len = static_cast<size_t>(end - p);
        size_t file_len = strlen(file);
        if (dir_len + file_len + 2 <= sizeof candidate) {
            memcpy(candidate, p, dir_len);
            candidate[dir_len] = '/';
            memcpy(candidate + dir_len + 1, file, file_len + 1);
            if (exec_result(dir_len ? candidate : file) != 0 && errno == EACCES)
                error = EACCES;
        }
        if (*end == '\0')
            break;
        p = end;
    }
    errno = error;
    return -1;
}

extern "C" {

[[noreturn]] void __wrap_exit(int status)
{
    if (in_run_process())
        end_run(status);
    __real_exit(status);
}

[[noreturn]] void __wrap__exit(int status)
{
    if (in_run_process())
        end_run(status);
    __real__exit(status);
}

[[noreturn]] void __wrap__Exit(int status)
{
    if (in_run_process())
        end_run(status);
    __real__Exit(status);
}

sighandler_t __wrap_signal(int sig, sighandler_t handler)
{
    note_signal(sig);
    return __real_signal(sig, handler);
}

int __wrap_sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    if (act)
        note_signal(sig);
    return __real_sigaction(sig, act, old);
}

void *__wrap_mmap64(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    void *p = __real_mmap64(addr, len, prot, flags, fd, offset);
    note_mapping(p, len);
    return p;
}

void *__wrap_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    void *p = __real_mmap(addr, len, prot, flags, fd, offset);
    note_mapping(p, len);
    return p;
}

int __wrap_munmap(void *addr, size_t len)
{
    for (int i = 0; in_run && i < run_map_count; ++i) {
        if (run_maps[i].addr == addr) {
            run_maps[i] = run_maps[--run_map_count];
            break;
        }
    }
    return __real_munmap(addr, len);
}

int __wrap_execv(const char *path, char *const argv[])
{
    if (emulated_call())
        return exec_result(path);
    return __real_execv(path, argv);
}

int __wrap_execve(const char *path, char *const argv[], char *const envp[])
{
    if (emulated_call())
        return exec_result(path);
    return __real_execve(path, argv, envp);
}

int __wrap_execvp(const char *file, char *const argv[])
{
    if (emulated_call())
        return exec_search(file);
    return __real_execvp(file, argv);
}

int __wrap_nanosleep(const struct timespec *want, struct timespec *left)
{
    if (emulated_call())
        end_run(0);
    return __real_nanosleep(want, left);
}

unsigned __wrap_sleep(unsigned seconds)
{
    if (emulated_call())
        end_run(0);
    return __real_sleep(seconds);
}

}

// In each process that the fuzzer's fork server starts, before its runs:
// a tool that changes modes or owners could otherwise spoil the fuzzer's
// queue, which is the same user's.
static void drop_privileges()
{
    const char *user = getenv("QOR_FUZZ_UID");
    if (!user || !*user)
        return;
    char *end;
    unsigned long id = strtoul(user, &end, 10);
    if (*end)
        abort();
    // The terminal is the user's own, as one that the user had opened.
    if (tty_slave >= 0 && fchown(tty_slave, static_cast<uid_t>(id), static_cast<gid_t>(id)) != 0)
        abort();
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 || setuid(static_cast<uid_t>(id)) != 0)
        abort();
    if (getuid() != static_cast<uid_t>(id) || geteuid() != static_cast<uid_t>(id))
        abort();
}

int main(int argc, char **argv)
{
    set_up(argc, argv);
    __AFL_INIT();
    drop_privileges();
    const unsigned char *input = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(10000))
        run_once(input, __AFL_FUZZ_TESTCASE_LEN);
    return run_status;
}
