// Strings joined into one buffer: paths built from pieces, and lines that
// go out with a single write.
#pragma once
#include <initializer_list>

// The parts one after another in a heap buffer that the caller frees;
// null (errno ENOMEM) when it can't be allocated.
[[nodiscard]] char *join_strings(std::initializer_list<const char *> parts);

// The parts written to fd with one write call (piece by piece when no
// buffer can be had).  The result is not looked at, as for every
// diagnostic line.
void write_joined(int fd, std::initializer_list<const char *> parts);
