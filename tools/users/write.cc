// write: copies standard input to another logged-in user's terminal.
#include "common/errout.h"
#include "common/fd.h"
#include "common/printable.h"
#include "common/userfile.h"
#include "platform/tty.h"
#include "platform/users.h"
#include "platform/utmp.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static void put(int fd, const char *s)
{
    (void)write(fd, s, strlen(s)); // the terminal's writes are not checked
}

[[noreturn]] static void fail3(const char *a, const char *b, const char *c)
{
    put(2, a);
    put(2, b);
    put(2, c);
    exit(1);
}

// A login record names a terminal under "/dev"; only a plain device name
// there is taken, so a forged record can't point write at another file.
static bool safe_line(const char *line)
{
    if (line[0] == '\0' || line[0] == '/')
        return false;
    for (const char *p = line; *p; ++p)
        if (p[0] == '.' && p[1] == '.' && (p == line || p[-1] == '/') && (p[2] == '/' || p[2] == '\0'))
            return false;
    return true;
}

// Opens a terminal for writing; -1 unless it is a terminal.
static int open_terminal(const char *path)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!isatty(fd)) {
        close_input(fd); // nothing was written to it
        errno = ENOTTY;
        return -1;
    }
    return fd;
}

// A byte that would drive the terminal, shown as text: ^X for a control
// byte, ^? for DEL, and for a byte from 0x80 on "M-" and its low seven
// bits shown the same way.  At most four bytes.
static size_t show_byte(unsigned char b, char *out)
{
    size_t n = 0;
    if (b >= 0x80) {
        out[n++] = 'M';
        out[n++] = '-';
        b &= 0x7f;
    }
    if (b < 0x20 || b == 0x7f) {
        out[n++] = '^';
        b = b == 0x7f ? '?' : static_cast<unsigned char>(b + 0x40);
    }
    out[n++] = static_cast<char>(b);
    return n;
}

// Copies standard input to the terminal as text: lines, tabs and printable
// characters (UTF-8 too) pass; nothing the sender types can move the
// cursor, clear the screen, retitle the window or make the terminal answer.
// A character cut short at the end of a read waits for the next one.
static void copy_message(int fd)
{
    constexpr size_t block = 4096;
    static unsigned char in[block + 3];
    static char out[(block + 3) * 4];
    size_t held = 0;
    for (;;) {
        ssize_t got = read(0, in + held, block);
        bool end = got <= 0; // a read error ends the message like its end
        size_t n = held + (end ? 0 : static_cast<size_t>(got));
        size_t i = 0, o = 0;
        while (i < n) {
            int length = printable_length(in + i, n - i);
            if (length < 0 && !end)
                break;
            if (length > 0) {
                memcpy(out + o, in + i, static_cast<size_t>(length));
                o += static_cast<size_t>(length);
                i += static_cast<size_t>(length);
            } else if (in[i] == '\n' || in[i] == '\t') {
                out[o++] = static_cast<char>(in[i++]);
            } else {
                o += show_byte(in[i++], out + o);
            }
        }
        if (o > 0)
            (void)write(fd, out, o); // the terminal's writes are not checked
        held = n - i;
        memmove(in, in + i, held);
        if (end)
            return;
    }
}

// Whether the terminal open as fd is the login of the user a record names:
// a record can be made for any terminal, and only the terminal's owner
// shows whose session it is.  The name is found as the other tools find
// names: in the passwd file, then among the platform's built-in ids.
static bool belongs_to(int fd, const char *user)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    passwd *pw = passwd_lookup(field_name, user, 0);
    if (!pw)
        pw = plat_getpwnam(user);
    return pw && pw->pw_uid == st.st_uid;
}

// The terminal of the first record of user whose terminal opens and is
// the user's, kept open in fd: the terminal checked is the one written to.
static const char *find_user_tty(const char *user, int &fd)
{
    (void)chdir("/dev"); // record lines are relative to /dev
    plat_setutent();
    size_t len = strlen(user);
    bool matched = false;
    while (login_record *r = plat_getutent()) {
        if (strncmp(r->ut_user, user, len) != 0)
            continue;
        matched = true;
        if (!safe_line(r->ut_line))
            continue;
        fd = open_terminal(r->ut_line);
        if (fd >= 0 && belongs_to(fd, r->ut_user)) {
            static char line[sizeof r->ut_line];
            memcpy(line, r->ut_line, sizeof line);
            plat_endutent();
            return line;
        }
        if (fd >= 0)
            close_input(fd); // nothing was written to it
        fd = -1;
    }
    plat_endutent();
    if (matched)
        fail3("write: ", user, " has messages disabled\n");
    return nullptr;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        (void)write(1, "usage: write user [tty]\n", 24);
        return 1;
    }
    const char *user = argv[1];
    passwd *me = plat_getpwuid(geteuid());
    if (!me) {
        (void)write(2, "write: you have no user name\n", 29);
        return 1;
    }
    pw_fill_defaults(me);
    char sender[64];
    strncpy(sender, me->pw_name, sizeof sender - 1);
    sender[sizeof sender - 1] = '\0';
    const char *my_tty = plat_ttyname(0);
    if (!my_tty)
        my_tty = "(no tty)";
    char my_tty_copy[4096];
    strncpy(my_tty_copy, my_tty, sizeof my_tty_copy - 1);
    my_tty_copy[sizeof my_tty_copy - 1] = '\0';

    int fd = -1;
    const char *tty = argc > 2 ? argv[2] : find_user_tty(user, fd);
    if (!tty)
        fail3("write: ", user, " is not logged in\n");
    size_t tlen = strlen(tty);
    char *path = static_cast<char *>(malloc(tlen + 6));
    if (!path)
        fail3("write: ", user, ": out of virtual memory\n");
    if (strstr(tty, "/dev"))
        memcpy(path, tty, tlen + 1);
    else {
        memcpy(path, "/dev/", 5);
        memcpy(path + 5, tty, tlen + 1);
    }
    if (fd < 0)
        fd = open_terminal(path);
    if (fd < 0) {
        put(2, "write: ");
        put(2, user);
        put(2, " has messages disabled on ");
        put(2, path);
        put(2, "\n");
        return 1;
    }
    put(fd, "\nMessage from ");
    put(fd, sender);
    put(fd, " on ");
    put(fd, my_tty_copy);
    (void)write(fd, "...\a\a\a\n", 7);
    copy_message(fd);
    (void)write(fd, "EOF\n", 4);
    (void)close(fd); // as its writes, a terminal's close is not checked
    return 0;
}
