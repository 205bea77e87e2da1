// Fuzz driver: turns the input into an argument vector (words separated by
// NUL bytes, the first word the command name) and calls the tool's own main,
// which the build renames to tool_main (the build defines main as
// tool_main for this file too, so the macro is undone here).
#undef main
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// The tool's main has one of these forms; the one it has is defined.
[[gnu::weak]] int tool_main();
[[gnu::weak]] int tool_main(int argc, char **argv);
[[gnu::weak]] int tool_main(int argc, char **argv, char **envp);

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

int main(int, char **argv0, char **envp)
{
    static char input[1 << 16];
    size_t n = 0;
    for (;;) {
        ssize_t r = read(0, input + n, sizeof input - 1 - n);
        if (r <= 0)
            break;
        n += static_cast<size_t>(r);
        if (n == sizeof input - 1)
            break;
    }
    input[n] = '\0';
    // At most 64 words; the command name comes from our own argv[0].
    static char *words[66];
    int argc = 0;
    words[argc++] = argv0[0];
    size_t start = 0;
    for (size_t i = 0; i <= n && argc < 65; ++i) {
        if (i == n || input[i] == '\0') {
            if (i > start || i < n)
                words[argc++] = input + start;
            start = i + 1;
        }
    }
    words[argc] = nullptr;
    return call_tool(argc, words, envp);
}
