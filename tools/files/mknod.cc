// mknod, mkfifo: makes a device node or FIFO, or any number of FIFOs.
#include "common/errout.h"
#include "common/numtext.h"
#include "common/strings.h"
#include "tools/files/shared/file_errors.h"
#include "tools/files/shared/mode.h"

#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static constexpr char usage_text[] =
    "usage: mknod [-m mode] filename type major minor\n"
    "       mkfifo [-m mode] filename\n"
    "type == {b|c|u|p}";

[[noreturn]] static void usage()
{
    die_prefixed(msg_prefix, usage_text);
}

// The error line without a path; the exit status stays as it is.
static void report_errno()
{
    report_errno_line(msg_prefix, nullptr, shared_errno_table);
}

// Every 'm' of an option word takes the next unused argument as a mode
// expression applied to the mode so far.  *next is the index of that
// argument and moves past what was taken.
static void take_mode_options(const char *word, int argc, char **argv, int &next, uint32_t &mode)
{
    for (const char *p = word + 1; *p; ++p) {
        if (*p != 'm')
            continue;
        if (next >= argc)
            usage(); // no mode text after -m
        mode_change change;
        if (const char *msg = parse_mode(argv[next++], change))
            die_prefixed(msg_prefix, msg);
        mode = apply_change(change, mode);
    }
}

static uint32_t type_bits(char type)
{
    switch (type) {
    case 'b': return S_IFBLK;
    case 'p': return S_IFIFO;
    default: return S_IFCHR; // 'c' and 'u'
    }
}

// A failure is reported and the next name follows; the status stays 0.
static void make_fifos(int first, int argc, char **argv, uint32_t mode)
{
    for (int i = first; i < argc; ++i) {
        if (argv[i][0] == '-') {
            ++i; // an option after the first name, with its value, has no effect
            continue;
        }
        if (mknod(argv[i], mode | S_IFIFO, 0) != 0)
            report_errno();
    }
}

int main(int argc, char **argv)
{
    mode_t old = umask(0);
    // The umask bits are cleared, never subtracted.
    uint32_t mode = 0666 & ~static_cast<uint32_t>(old);
    msg_prefix = "mknod: ";
    const char *name = command_name(argv[0]);
    bool fifo_command = strcmp(name, "mkfifo") == 0;
    if (fifo_command)
        msg_prefix = "mkfifo: ";
    else if (strcmp(name, "mknod") != 0)
        die_prefixed(msg_prefix, "argv[0] has to be mknod or mkfifo.");

    const char *operand[4] = {};
    int operands = 0;
    int i = 1;
    while (i < argc) {
        const char *word = argv[i++];
        if (word[0] == '-') {
            if (word[1])
                take_mode_options(word, argc, argv, i, mode);
            continue;
        }
        if (fifo_command) {
            make_fifos(i - 1, argc, argv, mode);
            return 0;
        }
        if (operands == 4)
            usage();
        if (operands == 1 && (word[0] == '\0' || word[1] != '\0' || !strchr("bcup", word[0])))
            die_prefixed(msg_prefix, "[bcup] expected");
        operand[operands++] = word;
    }
    if (fifo_command)
        return 0;
    if (operands < 2 || (operand[1][0] != 'p' && operands < 4))
        usage();
    char type = operand[1][0];
    dev_t device = 0;
    if (type != 'p')
        device = makedev(static_cast<unsigned>(atoi_sat(operand[2])),
                         static_cast<unsigned>(atoi_sat(operand[3])));
    if (mknod(operand[0], mode | type_bits(type), device) != 0)
        report_errno();
    return 0;
}
