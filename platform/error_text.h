// strerror in place of the system library's: the texts of Linux's error
// numbers as the device's library and glibc word them ("Device or resource
// busy", "Too many levels of symbolic links"), the same with whichever C
// library a tool is linked, where musl words many of them its own way.
#pragma once

// The text for an error number; a number without one gives "Unknown error "
// and the number, in a static buffer that the next such call overwrites.
const char *error_text(int number);
