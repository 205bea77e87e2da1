// Standard-error output, fatal exits and the error-number texts.
#pragma once
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <sys/types.h>

// Prefix of a program that answers to two command names ("cp: " or "mv: ").
extern const char *msg_prefix;
// Failure flag: set to 1 by the reporters and returned by main.
extern int exit_status;

ssize_t eputs(const char *s);
ssize_t eputs_nl(const char *s);
[[noreturn]] void die(const char *msg);

// The prefix, then name and ": " when name is not null, then msg and "\n".
ssize_t report(std::string_view prefix, const char *name, const char *msg);

// One row of a tool's error-number table.
struct errno_text {
    int number;
    const char *text;
};

// The common texts of the error numbers; a tool's table lists the rows it
// carries, with its own text where it differs.
inline constexpr errno_text err_eperm{EPERM, "permission denied"};
inline constexpr errno_text err_enoent{ENOENT, "file not found"};
inline constexpr errno_text err_eio{EIO, "I/O error"};
inline constexpr errno_text err_enxio{ENXIO, "no such device or address"};
inline constexpr errno_text err_enomem{ENOMEM, "out of virtual memory"};
inline constexpr errno_text err_eacces{EACCES, "directory search permissions denied"};
inline constexpr errno_text err_eacces_plain{EACCES, "permission denied"};
inline constexpr errno_text err_efault{EFAULT, "invalid pointer"};
inline constexpr errno_text err_ebusy{EBUSY, "device or resource busy"};
inline constexpr errno_text err_eexist{EEXIST, "file exists"};
inline constexpr errno_text err_exdev{EXDEV, "invalid cross-device link"};
inline constexpr errno_text err_enotdir{ENOTDIR, "a component of the path is not a directory"};
inline constexpr errno_text err_eisdir{EISDIR, "is a directory"};
inline constexpr errno_text err_enospc{ENOSPC, "no space left on device/quota exceeded"};
inline constexpr errno_text err_erofs{EROFS, "read-only file system"};
inline constexpr errno_text err_enametoolong{ENAMETOOLONG, "name too long"};
inline constexpr errno_text err_enotempty{ENOTEMPTY, "directory is not empty"};
inline constexpr errno_text err_eloop{ELOOP, "too many symbolic links"};
inline constexpr errno_text err_emfile{EMFILE, "too many open files"};

// The text of a table's row for an error number, else other: the one lookup
// behind the forms below, for tables whose size is known only at run time.
constexpr const char *errno_lookup(const errno_text *table, size_t size, int number, const char *other)
{
    for (size_t i = 0; i < size; ++i)
        if (table[i].number == number)
            return table[i].text;
    return other;
}

// A table's text for an error number; "unknown error" when it has no row.
template <size_t N>
constexpr const char *errno_message(const errno_text (&table)[N], int number)
{
    return errno_lookup(table, N, number, "unknown error");
}

// The table's text for number, else other ("unknown error." in umount,
// "Unknown error" in insmod and rmmod, "strange error\n" in truncate).
template <size_t N>
constexpr const char *errno_text_or(const errno_text (&table)[N], int number, const char *other)
{
    return errno_lookup(table, N, number, other);
}

// The line of an errno reporter: prefix, name and ": " when name is not
// null, the table's text for the current errno, "\n".  errno is taken first.
template <size_t N>
void report_errno_line(std::string_view prefix, const char *name, const errno_text (&table)[N])
{
    int number = errno;
    (void)report(prefix, name, errno_message(table, number));
}

// The line of warn_errno, with its own table; leaves exit_status alone.
void warn_errno(std::string_view prefix, const char *name);

// The usage forms: the text and "\n" (die), or a text ending in its own
// "\n"; both exit with status 1.
[[noreturn]] void usage_exit(const char *text);
