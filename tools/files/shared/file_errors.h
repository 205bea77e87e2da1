// Error routines that several file tools share, each taking the tool's prefix.
#pragma once
#include "common/errout.h"

#include <string_view>

// The error-number table that chmod, chown, chgrp and mkdir share.
inline constexpr errno_text shared_errno_table[] = {
    err_eperm, err_enoent, err_eio, err_enomem, err_eacces, err_efault,
    err_eexist, err_enospc, err_erofs, err_enametoolong, err_eloop,
};

// prefix, name and ": " (when not null), the shared table's text, "\n";
// then exit_status := 1.
void report_errno_shared(std::string_view prefix, const char *name);

// report_errno_shared(prefix, name), then exit status 1.
[[noreturn]] void die_errno(std::string_view prefix, const char *name);

// prefix, msg and "\n", then exit status 1.
[[noreturn]] void die_prefixed(std::string_view prefix, const char *msg);
