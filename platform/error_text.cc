// Error texts of Linux's error numbers (see error_text.h).
#include "platform/error_text.h"

#include "common/numtext.h"

#include <cstring>

namespace {

// Indexed by the error number less one; a null entry is a number that Linux
// does not use.
constexpr const char *texts[] = {
    "Operation not permitted",                           // 1 EPERM
    "No such file or directory",                         // 2 ENOENT
    "No such process",                                   // 3 ESRCH
    "Interrupted system call",                           // 4 EINTR
    "Input/output error",                                // 5 EIO
    "No such device or address",                         // 6 ENXIO
    "Argument list too long",                            // 7 E2BIG
    "Exec format error",                                 // 8 ENOEXEC
    "Bad file descriptor",                               // 9 EBADF
    "No child processes",                                // 10 ECHILD
    "Resource temporarily unavailable",                  // 11 EAGAIN
    "Cannot allocate memory",                            // 12 ENOMEM
    "Permission denied",                                 // 13 EACCES
    "Bad address",                                       // 14 EFAULT
    "Block device required",                             // 15 ENOTBLK
    "Device or resource busy",                           // 16 EBUSY
    "File exists",                                       // 17 EEXIST
    "Invalid cross-device link",                         // 18 EXDEV
    "No such device",                                    // 19 ENODEV
    "Not a directory",                                   // 20 ENOTDIR
    "Is a directory",                                    // 21 EISDIR
    "Invalid argument",                                  // 22 EINVAL
    "Too many open files in system",                     // 23 ENFILE
    "Too many open files",                               // 24 EMFILE
    "Inappropriate ioctl for device",                    // 25 ENOTTY
    "Text file busy",                                    // 26 ETXTBSY
    "File too large",                                    // 27 EFBIG
    "No space left on device",                           // 28 ENOSPC
    "Illegal seek",                                      // 29 ESPIPE
    "Read-only file system",                             // 30 EROFS
    "Too many links",                                    // 31 EMLINK
    "Broken pipe",                                       // 32 EPIPE
    "Numerical argument out of domain",                  // 33 EDOM
    "Numerical result out of range",                     // 34 ERANGE
    "Resource deadlock avoided",                         // 35 EDEADLK
    "File name too long",                                // 36 ENAMETOOLONG
    "No locks available",                                // 37 ENOLCK
    "Function not implemented",                          // 38 ENOSYS
    "Directory not empty",                               // 39 ENOTEMPTY
    "Too many levels of symbolic links",                 // 40 ELOOP
    nullptr,                                             // 41
    "No message of desired type",                        // 42 ENOMSG
    "Identifier removed",                                // 43 EIDRM
    "Channel number out of range",                       // 44 ECHRNG
    "Level 2 not synchronized",                          // 45 EL2NSYNC
    "Level 3 halted",                                    // 46 EL3HLT
    "Level 3 reset",                                     // 47 EL3RST
    "Link number out of range",                          // 48 ELNRNG
    "Protocol driver not attached",                      // 49 EUNATCH
    "No CSI structure available",                        // 50 ENOCSI
    "Level 2 halted",                                    // 51 EL2HLT
    "Invalid exchange",                                  // 52 EBADE
    "Invalid request descriptor",                        // 53 EBADR
    "Exchange full",                                     // 54 EXFULL
    "No anode",                                          // 55 ENOANO
    "Invalid request code",                              // 56 EBADRQC
    "Invalid slot",                                      // 57 EBADSLT
    nullptr,                                             // 58
    "Bad font file format",                              // 59 EBFONT
    "Device not a stream",                               // 60 ENOSTR
    "No data available",                                 // 61 ENODATA
    "Timer expired",                                     // 62 ETIME
    "Out of streams resources",                          // 63 ENOSR
    "Machine is not on the network",                     // 64 ENONET
    "Package not installed",                             // 65 ENOPKG
    "Object is remote",                                  // 66 EREMOTE
    "Link has been severed",                             // 67 ENOLINK
    "Advertise error",                                   // 68 EADV
    "Srmount error",                                     // 69 ESRMNT
    "Communication error on send",                       // 70 ECOMM
    "Protocol error",                                    // 71 EPROTO
    "Multihop attempted",                                // 72 EMULTIHOP
    "RFS specific error",                                // 73 EDOTDOT
    "Bad message",                                       // 74 EBADMSG
    "Value too large for defined data type",             // 75 EOVERFLOW
    "Name not unique on network",                        // 76 ENOTUNIQ
    "File descriptor in bad state",                      // 77 EBADFD
    "Remote address changed",                            // 78 EREMCHG
    "Can not access a needed shared library",            // 79 ELIBACC
    "Accessing a corrupted shared library",              // 80 ELIBBAD
    ".lib section in a.out corrupted",                   // 81 ELIBSCN
    "Attempting to link in too many shared libraries",   // 82 ELIBMAX
    "Cannot exec a shared library directly",             // 83 ELIBEXEC
    "Invalid or incomplete multibyte or wide character", // 84 EILSEQ
    "Interrupted system call should be restarted",       // 85 ERESTART
    "Streams pipe error",                                // 86 ESTRPIPE
    "Too many users",                                    // 87 EUSERS
    "Socket operation on non-socket",                    // 88 ENOTSOCK
    "Destination address required",                      // 89 EDESTADDRREQ
    "Message too long",                                  // 90 EMSGSIZE
    "Protocol wrong type for socket",                    // 91 EPROTOTYPE
    "Protocol not available",                            // 92 ENOPROTOOPT
    "Protocol not supported",                            // 93 EPROTONOSUPPORT
    "Socket type not supported",                         // 94 ESOCKTNOSUPPORT
    "Operation not supported",                           // 95 EOPNOTSUPP
    "Protocol family not supported",                     // 96 EPFNOSUPPORT
    "Address family not supported by protocol",          // 97 EAFNOSUPPORT
    "Address already in use",                            // 98 EADDRINUSE
    "Cannot assign requested address",                   // 99 EADDRNOTAVAIL
    "Network is down",                                   // 100 ENETDOWN
    "Network is unreachable",                            // 101 ENETUNREACH
    "Network dropped connection on reset",               // 102 ENETRESET
    "Software caused connection abort",                  // 103 ECONNABORTED
    "Connection reset by peer",                          // 104 ECONNRESET
    "No buffer space available",                         // 105 ENOBUFS
    "Transport endpoint is already connected",           // 106 EISCONN
    "Transport endpoint is not connected",               // 107 ENOTCONN
    "Cannot send after transport endpoint shutdown",     // 108 ESHUTDOWN
    "Too many references: cannot splice",                // 109 ETOOMANYREFS
    "Connection timed out",                              // 110 ETIMEDOUT
    "Connection refused",                                // 111 ECONNREFUSED
    "Host is down",                                      // 112 EHOSTDOWN
    "No route to host",                                  // 113 EHOSTUNREACH
    "Operation already in progress",                     // 114 EALREADY
    "Operation now in progress",                         // 115 EINPROGRESS
    "Stale file handle",                                 // 116 ESTALE
    "Structure needs cleaning",                          // 117 EUCLEAN
    "Not a XENIX named type file",                       // 118 ENOTNAM
    "No XENIX semaphores available",                     // 119 ENAVAIL
    "Is a named type file",                              // 120 EISNAM
    "Remote I/O error",                                  // 121 EREMOTEIO
    "Disk quota exceeded",                               // 122 EDQUOT
    "No medium found",                                   // 123 ENOMEDIUM
    "Wrong medium type",                                 // 124 EMEDIUMTYPE
    "Operation canceled",                                // 125 ECANCELED
    "Required key not available",                        // 126 ENOKEY
    "Key has expired",                                   // 127 EKEYEXPIRED
    "Key has been revoked",                              // 128 EKEYREVOKED
    "Key was rejected by service",                       // 129 EKEYREJECTED
    "Owner died",                                        // 130 EOWNERDEAD
    "State not recoverable",                             // 131 ENOTRECOVERABLE
    "Operation not possible due to RF-kill",             // 132 ERFKILL
    "Memory page has hardware error",                    // 133 EHWPOISON
};
constexpr int text_count = sizeof texts / sizeof texts[0];
static_assert(text_count == 133, "one entry for each number up to EHWPOISON");

constexpr char unknown[] = "Unknown error ";

} // namespace

const char *error_text(int number)
{
    if (number == 0)
        return "Success";
    if (number > 0 && number <= text_count && texts[number - 1])
        return texts[number - 1];
    // "Unknown error ", a sign and up to ten digits.
    static char other[sizeof unknown + 11];
    memcpy(other, unknown, sizeof unknown - 1);
    char *p = other + sizeof unknown - 1;
    int64_t value = number;
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    p[utoa_dec(p, static_cast<uint64_t>(value))] = '\0';
    return other;
}
