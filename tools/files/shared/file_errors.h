// Error routines that several file tools share, each taking the tool's prefix.
#pragma once
#include "common/errout.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

// The error-number table that chmod, chown, chgrp and mkdir share.
inline constexpr errno_text shared_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_efault,
    err_eexist, err_enospc, err_erofs, err_enametoolong, err_eloop,
};

// prefix, name and ": " (when not null), the shared table's text, "\n";
// then exit_status := 1.
void report_errno_shared(std::string_view prefix, const char *name);

// prefix, the parts of name one after another, ": ", the table's text for
// errno (taken first) and "\n", in one write and without allocating; then
// exit_status := 1.  When no passing name was free beside a target, the
// line that names its folder instead (report_names_taken).
void report_errno_parts(std::string_view prefix, std::initializer_list<const char *> name,
                        const errno_text *table, size_t size);

template <size_t N>
void report_errno_parts(std::string_view prefix, std::initializer_list<const char *> name,
                        const errno_text (&table)[N])
{
    report_errno_parts(prefix, name, table, N);
}

// report_errno_shared(prefix, name), then exit status 1.
[[noreturn]] void die_errno(std::string_view prefix, const char *name);

// prefix, msg and "\n", then exit status 1.
[[noreturn]] void die_prefixed(std::string_view prefix, const char *msg);
