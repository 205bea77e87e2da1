// Error routines that several file tools share (see file_errors.h).
#include "tools/files/shared/file_errors.h"

#include "common/names_taken.h"

#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

// The most parts a name is made of.
constexpr size_t name_parts = 8;

void report_errno_shared(std::string_view prefix, const char *name)
{
    // The status is set here too, so die_errno and every other caller leave with 1.
    report_errno_line(prefix, name, shared_errno_table);
    exit_status = 1;
}

void report_errno_parts(std::string_view prefix, std::initializer_list<const char *> name,
                        const errno_text *table, size_t size)
{
    // When report_names_taken has written its own line about the folder, nothing more goes out,
    // but the status is still 1.
    if (report_names_taken(prefix)) {
        exit_status = 1;
        return;
    }
    // errno is read here, before writev or any other call can change it.
    const char *text = errno_lookup(table, size, errno, "unknown error");
    // Room for the prefix, at most name_parts parts and the three closing pieces: a name of ten
    // parts keeps only its first eight, and count ends at 12.
    iovec pieces[name_parts + 4];
    int count = 0;
    pieces[count++] = {const_cast<char *>(prefix.data()), prefix.size()};
    for (const char *part : name)
        if (count < static_cast<int>(name_parts) + 1)
            pieces[count++] = {const_cast<char *>(part), strlen(part)};
    pieces[count++] = {const_cast<char *>(": "), 2};
    pieces[count++] = {const_cast<char *>(text), strlen(text)};
    pieces[count++] = {const_cast<char *>("\n"), 1};
    (void)writev(2, pieces, count); // a diagnostic: not checked
    exit_status = 1;
}

void die_errno(std::string_view prefix, const char *name)
{
    report_errno_shared(prefix, name);
    exit(1);
}

void die_prefixed(std::string_view prefix, const char *msg)
{
    (void)report(prefix, nullptr, msg);
    exit(1);
}
