// Error-number tables whose tools give their own text for a number they lack.
#pragma once
#include "common/errout.h"

#include <cstddef>

// The table's text for number, else other ("unknown error." in umount,
// "Unknown error" in insmod and rmmod, "strange error\n" in truncate).
template <size_t N>
constexpr const char *errno_text_or(const errno_text (&table)[N], int number, const char *other)
{
    for (const errno_text &row : table)
        if (row.number == number)
            return row.text;
    return other;
}
