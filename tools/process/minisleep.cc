// minisleep: pauses for a whole number of seconds, minutes, hours or days.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

constexpr char range_head[] = "minisleep: time out of range '";
constexpr char range_tail[] = "'\n";

static void put_err(const char *text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    (void)write(2, text, n); // the status says it
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    char *end;
    long n = strtol(argv[1], &end, 10);
    long factor = *end == 'd' ? 86400 : *end == 'h' ? 3600 : *end == 'm' ? 60 : 1;
    // The platform's sleep takes an unsigned 32-bit count: a wait beyond it,
    // or before now, is refused rather than cut to a shorter one.
    long seconds;
    if (n < 0 || __builtin_mul_overflow(n, factor, &seconds) || seconds > long{UINT32_MAX}) {
        put_err(range_head);
        put_err(argv[1]);
        put_err(range_tail);
        return 1;
    }
    (void)sleep(static_cast<unsigned>(seconds)); // a signal that ends the sleep early ends the wait
    return 0;
}
