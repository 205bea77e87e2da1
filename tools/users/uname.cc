// uname: prints chosen fields of the system identification.
#include "common/output.h"
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

// all_fields, 0x2f, is 0x01|0x02|0x04|0x08|0x20, so -a leaves out the processor bit 0x10.
enum field_bit : unsigned {
    bit_machine = 0x01,
    bit_nodename = 0x02,
    bit_release = 0x04,
    bit_sysname = 0x08,
    bit_processor = 0x10,
    bit_version = 0x20,
    all_fields = 0x2f,
};

// printed_one puts a space before every field but the first.
static bool printed_one;
static bool write_failed;

// After the first failure, nothing more is written, and main reports the failure once.
static void put(const char *s, size_t n)
{
    // The first failure's error number is the one told.
    if (!write_failed && !write_out(s, n))
        write_failed = true;
}

static void print_field(const char *text)
{
    if (printed_one)
        put(" ", 1);
    put(text, strlen(text));
    printed_one = true;
}

static unsigned letter_bit(char c)
{
    switch (c) {
    case 'm': return bit_machine;
    case 'n': return bit_nodename;
    case 'r': return bit_release;
    case 's': return bit_sysname;
    case 'p': return bit_processor;
    case 'v': return bit_version;
    default: return 0;
    }
}

int main(int argc, char **argv)
{
    unsigned set = 0;
    for (int i = 1; i < argc; ++i) {
        // Plain operands and a lone "-" are skipped.
        if (argv[i][0] != '-' || argv[i][1] == '\0')
            continue;
        for (const char *p = argv[i] + 1; *p; ++p)
            set = *p == 'a' ? all_fields : set | letter_bit(*p);
    }
    struct utsname u;
    (void)uname(&u); // cannot fail with a valid buffer
    // With no field chosen, only the system name is printed.
    if (set == 0)
        set = bit_sysname;
    // Fields always come in this fixed order, whatever order the options were given in.
    if (set & bit_sysname)
        print_field(u.sysname);
    if (set & bit_nodename)
        print_field(u.nodename);
    if (set & bit_release)
        print_field(u.release);
    if (set & bit_version)
        print_field(u.version);
    if (set & bit_machine)
        print_field(u.machine);
    // The processor field is always printed as "unknown".
    if (set & bit_processor)
        print_field("unknown");
    put("\n", 1);
    // The newline was attempted in every case, so a lost write anywhere ends in this report.
    if (write_failed)
        return report_stdout_error("uname");
    return 0;
}
