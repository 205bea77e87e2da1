// yes: writes its words (or "y") as one line over and over until killed.
#include "common/output.h"

#include <cstring>

static const char *default_words[] = {"y", nullptr};

// Output that can't be written ends the run with a failure: otherwise
// nothing would ever end it.
static void put_out(const char *bytes, size_t n)
{
    write_out_or_die("yes", bytes, n);
}

int main(int argc, char **argv)
{
    const char *const *words = argc > 1 ? argv + 1 : default_words;
    for (;;) {
        for (const char *const *w = words; *w; ++w) {
            put_out(*w, strlen(*w));
            put_out(" ", 1);
        }
        put_out("\n", 1);
    }
}
