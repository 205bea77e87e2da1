// The names that renice, sleep, minisleep, date and env still call for
// standard output, over common/output.h's; to go once they call its names.
#pragma once
#include "common/output.h"

#include <string_view>

[[nodiscard]] inline bool write_out_str(const char *s)
{
    return write_out(std::string_view(s));
}

// Their older line: prefix and "write error"; returns 1, the status that
// follows.
inline int report_write_error(const char *prefix)
{
    report_lost_output({prefix, "write error"});
    return 1;
}
