// ttyname in place of the system library's: the terminal's path from
// /proc/self/fd, which needs no device database.
#pragma once

// The path of the terminal on fd in a static buffer, or null when fd is
// not a terminal or its path can't be read.
const char *plat_ttyname(int fd);
