// putenv in place of the system library's: glibc's, with every C library.
// musl's refuses a word with an empty name ("=x"), which glibc (and so GNU
// env) takes as an entry like any other.
#pragma once

// Puts word (NAME=value, kept, not copied) into the environment in place
// of the entry for the same name, or after the last entry; 0, or -1 with
// errno.
[[nodiscard]] int plat_putenv(char *word);
