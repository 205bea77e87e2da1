// ls: lists files and directories, in columns, one per line or in long format.
// This part: the options, the terminal probe, the reporters and main.
#include "common/errout.h"
#include "common/outbuf.h"
#include "common/output.h"
#include "platform/zone.h"
#include "tools/listing/ls/ls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ls {

// The settings and state that the parts share (ls.h).
display_kind display_mode = display_kind::columns;
// Starts as name order; -f sets this to null, and ls_print_list then leaves the list in the order
// it was gathered.
entry_cmp sort_cmp = cmp_name;
time_kind shown_time = time_kind::modified;
uint32_t term_width = 80;
const char *ls_colors;
time_t now;
bool opt_a, opt_A, opt_d, opt_L, opt_R, opt_F, opt_p, opt_r;
bool opt_i, opt_s, opt_n, opt_h, opt_H;
bool headers_on;
bool output_failed;
bool screen_names, screen_errors;

constexpr errno_text ls_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_eexist, err_enametoolong, err_eloop,
};

// The newline is written only when the message itself went out whole. The flush runs either way,
// so a line is not left waiting in the buffer.
void ls_err_line(const char *msg)
{
    if (ob_puts(ob_stderr, msg) == 0)
        (void)ob_putc(ob_stderr, '\n');
    (void)ob_flush(ob_stderr); // nowhere left to report a failing standard error
}

// Writes "ls: PATH: TEXT", or "ls: TEXT" when path is null. The path is screened when standard
// error is a terminal. The run goes on, but exit_status becomes 1, and main returns that at the
// end.
void ls_report(const char *path, const char *text)
{
    (void)ob_puts(ob_stderr, "ls: "); // a lost piece still ends in the flush below
    if (path) {
        if (screen_errors)
            (void)put_screened(ob_stderr, path, strlen(path));
        else
            (void)ob_puts(ob_stderr, path);
        (void)ob_puts(ob_stderr, ": ");
    }
    ls_err_line(text);
    exit_status = 1;
}

// errno is read here, so call this straight after the failing call, before anything else can
// change errno.
void ls_report_errno(const char *path)
{
    ls_report(path, errno_message(ls_errno_table, errno));
}

[[noreturn]] void die_oom()
{
    ls_err_line("ls: out of virtual memory");
    exit(1);
}

[[noreturn]] static void invalid_option(char letter)
{
    // Index 20 is the '?' after "ls: invalid option: ", and the letter is put there.
    char msg[] = "ls: invalid option: ?\n";
    msg[20] = letter;
    (void)write(2, msg, sizeof msg - 1); // the run ends here either way
    exit(1);
}

// Each letter after the leading '-' is one option, and later letters win for display and sort:
// "-lt1" ends as one per line, sorted by time. A lone "-" holds no letters, so it sets nothing,
// and main does not take it as an operand. "--" is refused as invalid option '-'.
static void scan_option_word(const char *word)
{
    for (const char *p = word + 1; *p; ++p) {
        switch (*p) {
        case '1': display_mode = display_kind::one_per_line; break;
        case 'C': display_mode = display_kind::columns; break;
        case 'x': display_mode = display_kind::across; break;
        case 'l': display_mode = display_kind::long_format; break;
        case 'm': display_mode = display_kind::commas; break;
        // -S puts the shown time back to modification, so in "-cS" the -c time is lost.
        case 'S': sort_cmp = cmp_size, shown_time = time_kind::modified; break;
        case 't': sort_cmp = cmp_time, shown_time = time_kind::modified; break;
        case 'c': sort_cmp = cmp_time, shown_time = time_kind::changed; break;
        case 'u': sort_cmp = cmp_time, shown_time = time_kind::accessed; break;
        case 'f': sort_cmp = nullptr, shown_time = time_kind::modified; break;
        case 'a': opt_a = true; break;
        case 'A': opt_A = true; break;
        case 'd': opt_d = true; break;
        case 'F': opt_F = true; break;
        case 'p': opt_p = true; break;
        case 'L': opt_L = true; break;
        case 'R': opt_R = true; break;
        case 'r': opt_r = true; break;
        case 'i': opt_i = true; break;
        case 's': opt_s = true; break;
        case 'n': opt_n = true; break;
        case 'h': opt_h = true; break;
        case 'H': opt_H = true; break;
        // These letters are accepted and change nothing.
        case 'b':
        case 'g':
        case 'o': break;
        default: invalid_option(*p);
        }
    }
}

static void probe_terminal()
{
    screen_errors = isatty(2);
    winsize ws;
    // When standard output has no window size, as with a pipe or a file, names are written
    // unscreened and colours are off. This runs after the options, so it overrides -C and -x.
    if (ioctl(1, TIOCGWINSZ, &ws) != 0) {
        if (display_mode == display_kind::columns || display_mode == display_kind::across)
            display_mode = display_kind::one_per_line;
        ls_colors = nullptr;
        return;
    }
    term_width = ws.ws_col;
    screen_names = true;
}

}

int main(int argc, char **argv)
{
    using namespace ls;
    plat_tzset();
    now = time(nullptr);
    ls_colors = getenv("LS_COLORS");
    // All option words are scanned before any operand is added, so "ls dir -l" still lists dir in
    // long format.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            scan_option_word(argv[i]);
    probe_terminal();
    bool operands = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            ls_add_operand(argv[i]);
            operands = true;
        }
    }
    // With no operands, the current directory is listed.
    if (!operands)
        ls_add_operand(".");
    // With two or more directories queued, each one's listing gets a header.
    if (dir_queue.count >= 2)
        headers_on = true;
    bool printed = file_list.count > 0;
    if (printed)
        ls_print_list();
    // list_queue is told whether the file operands already produced output.
    list_queue(printed);
    // output_failed catches writes lost during the run, and the flush catches a failure of what
    // was still buffered.
    if (ob_flush(ob_stdout) < 0 || output_failed) {
        if (ob_stdout->failed)
            errno = static_cast<int>(ob_stdout->failed); // the first loss, not a later call's
        return report_stdout_error("ls");
    }
    return exit_status;
}
