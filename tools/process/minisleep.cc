// minisleep: pauses for a whole number of seconds, minutes, hours or days.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 1;
    char *end;
    uint32_t n = static_cast<uint32_t>(strtol(argv[1], &end, 10));
    switch (*end) {
    case 'd': n *= 86400u; break;
    case 'h': n *= 3600u; break;
    case 'm': n *= 60u; break;
    default: break;
    }
    (void)sleep(n); // a signal that ends the sleep early ends the wait
    return 0;
}
