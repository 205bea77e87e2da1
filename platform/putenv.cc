// putenv, also of a word with an empty name (see putenv.h).
#include "platform/putenv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

int plat_putenv(char *word)
{
    if (word[0] != '=')
        return putenv(word);
    size_t n = 0;
    for (; environ && environ[n]; ++n) {
        if (environ[n][0] == '=') {
            environ[n] = word;
            return 0;
        }
    }
    char **grown = static_cast<char **>(malloc((n + 2) * sizeof *grown));
    if (!grown) {
        errno = ENOMEM;
        return -1;
    }
    if (n > 0)
        memcpy(grown, environ, n * sizeof *grown);
    grown[n] = word;
    grown[n + 1] = nullptr;
    // The old vector belongs to the start-up code or to the library, which
    // copies the new one when it next changes the environment.
    environ = grown;
    return 0;
}
