// The fatal message of tr and uniq.
#pragma once

// Writes msg, which ends in its own "\n", and exits with status 1.
[[noreturn]] void die_plain(const char *msg);
