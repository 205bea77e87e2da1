// Error texts of Linux's error numbers (see error_text.h).
#include "platform/error_text.h"

#include "common/numtext.h"

#include <cstring>

// The texts of the numbers 1 to 133 in order, each ended by a NUL; an empty
// one is a number that Linux does not use. A table of pointers would cost a
// tool as much again as the texts.
constexpr char texts[] =
    "Operation not permitted\0"                          // 1 EPERM
    "No such file or directory\0"                        // 2 ENOENT
    "No such process\0"                                  // 3 ESRCH
    "Interrupted system call\0"                          // 4 EINTR
    "Input/output error\0"                               // 5 EIO
    "No such device or address\0"                        // 6 ENXIO
    "Argument list too long\0"                           // 7 E2BIG
    "Exec format error\0"                                // 8 ENOEXEC
    "Bad file descriptor\0"                              // 9 EBADF
    "No child processes\0"                               // 10 ECHILD
    "Resource temporarily unavailable\0"                 // 11 EAGAIN
    "Cannot allocate memory\0"                           // 12 ENOMEM
    "Permission denied\0"                                // 13 EACCES
    "Bad address\0"                                      // 14 EFAULT
    "Block device required\0"                            // 15 ENOTBLK
    "Device or resource busy\0"                          // 16 EBUSY
    "File exists\0"                                      // 17 EEXIST
    "Invalid cross-device link\0"                        // 18 EXDEV
    "No such device\0"                                   // 19 ENODEV
    "Not a directory\0"                                  // 20 ENOTDIR
    "Is a directory\0"                                   // 21 EISDIR
    "Invalid argument\0"                                 // 22 EINVAL
    "Too many open files in system\0"                    // 23 ENFILE
    "Too many open files\0"                              // 24 EMFILE
    "Inappropriate ioctl for device\0"                   // 25 ENOTTY
    "Text file busy\0"                                   // 26 ETXTBSY
    "File too large\0"                                   // 27 EFBIG
    "No space left on device\0"                          // 28 ENOSPC
    "Illegal seek\0"                                     // 29 ESPIPE
    "Read-only file system\0"                            // 30 EROFS
    "Too many links\0"                                   // 31 EMLINK
    "Broken pipe\0"                                      // 32 EPIPE
    "Numerical argument out of domain\0"                 // 33 EDOM
    "Numerical result out of range\0"                    // 34 ERANGE
    "Resource deadlock avoided\0"                        // 35 EDEADLK
    "File name too long\0"                               // 36 ENAMETOOLONG
    "No locks available\0"                               // 37 ENOLCK
    "Function not implemented\0"                         // 38 ENOSYS
    "Directory not empty\0"                              // 39 ENOTEMPTY
    "Too many levels of symbolic links\0"                // 40 ELOOP
    "\0"                                                 // 41 (unused)
    "No message of desired type\0"                       // 42 ENOMSG
    "Identifier removed\0"                               // 43 EIDRM
    "Channel number out of range\0"                      // 44 ECHRNG
    "Level 2 not synchronized\0"                         // 45 EL2NSYNC
    "Level 3 halted\0"                                   // 46 EL3HLT
    "Level 3 reset\0"                                    // 47 EL3RST
    "Link number out of range\0"                         // 48 ELNRNG
    "Protocol driver not attached\0"                     // 49 EUNATCH
    "No CSI structure available\0"                       // 50 ENOCSI
    "Level 2 halted\0"                                   // 51 EL2HLT
    "Invalid exchange\0"                                 // 52 EBADE
    "Invalid request descriptor\0"                       // 53 EBADR
    "Exchange full\0"                                    // 54 EXFULL
    "No anode\0"                                         // 55 ENOANO
    "Invalid request code\0"                             // 56 EBADRQC
    "Invalid slot\0"                                     // 57 EBADSLT
    "\0"                                                 // 58 (unused)
    "Bad font file format\0"                             // 59 EBFONT
    "Device not a stream\0"                              // 60 ENOSTR
    "No data available\0"                                // 61 ENODATA
    "Timer expired\0"                                    // 62 ETIME
    "Out of streams resources\0"                         // 63 ENOSR
    "Machine is not on the network\0"                    // 64 ENONET
    "Package not installed\0"                            // 65 ENOPKG
    "Object is remote\0"                                 // 66 EREMOTE
    "Link has been severed\0"                            // 67 ENOLINK
    "Advertise error\0"                                  // 68 EADV
    "Srmount error\0"                                    // 69 ESRMNT
    "Communication error on send\0"                      // 70 ECOMM
    "Protocol error\0"                                   // 71 EPROTO
    "Multihop attempted\0"                               // 72 EMULTIHOP
    "RFS specific error\0"                               // 73 EDOTDOT
    "Bad message\0"                                      // 74 EBADMSG
    "Value too large for defined data type\0"            // 75 EOVERFLOW
    "Name not unique on network\0"                       // 76 ENOTUNIQ
    "File descriptor in bad state\0"                     // 77 EBADFD
    "Remote address changed\0"                           // 78 EREMCHG
    "Can not access a needed shared library\0"           // 79 ELIBACC
    "Accessing a corrupted shared library\0"             // 80 ELIBBAD
    ".lib section in a.out corrupted\0"                  // 81 ELIBSCN
    "Attempting to link in too many shared libraries\0"  // 82 ELIBMAX
    "Cannot exec a shared library directly\0"            // 83 ELIBEXEC
    "Invalid or incomplete multibyte or wide character\0" // 84 EILSEQ
    "Interrupted system call should be restarted\0"      // 85 ERESTART
    "Streams pipe error\0"                               // 86 ESTRPIPE
    "Too many users\0"                                   // 87 EUSERS
    "Socket operation on non-socket\0"                   // 88 ENOTSOCK
    "Destination address required\0"                     // 89 EDESTADDRREQ
    "Message too long\0"                                 // 90 EMSGSIZE
    "Protocol wrong type for socket\0"                   // 91 EPROTOTYPE
    "Protocol not available\0"                           // 92 ENOPROTOOPT
    "Protocol not supported\0"                           // 93 EPROTONOSUPPORT
    "Socket type not supported\0"                        // 94 ESOCKTNOSUPPORT
    "Operation not supported\0"                          // 95 EOPNOTSUPP
    "Protocol family not supported\0"                    // 96 EPFNOSUPPORT
    "Address family not supported by protocol\0"         // 97 EAFNOSUPPORT
    "Address already in use\0"                           // 98 EADDRINUSE
    "Cannot assign requested address\0"                  // 99 EADDRNOTAVAIL
    "Network is down\0"                                  // 100 ENETDOWN
    "Network is unreachable\0"                           // 101 ENETUNREACH
    "Network dropped connection on reset\0"              // 102 ENETRESET
    "Software caused connection abort\0"                 // 103 ECONNABORTED
    "Connection reset by peer\0"                         // 104 ECONNRESET
    "No buffer space available\0"                        // 105 ENOBUFS
    "Transport endpoint is already connected\0"          // 106 EISCONN
    "Transport endpoint is not connected\0"              // 107 ENOTCONN
    "Cannot send after transport endpoint shutdown\0"    // 108 ESHUTDOWN
    "Too many references: cannot splice\0"               // 109 ETOOMANYREFS
    "Connection timed out\0"                             // 110 ETIMEDOUT
    "Connection refused\0"                               // 111 ECONNREFUSED
    "Host is down\0"                                     // 112 EHOSTDOWN
    "No route to host\0"                                 // 113 EHOSTUNREACH
    "Operation already in progress\0"                    // 114 EALREADY
    "Operation now in progress\0"                        // 115 EINPROGRESS
    "Stale file handle\0"                                // 116 ESTALE
    "Structure needs cleaning\0"                         // 117 EUCLEAN
    "Not a XENIX named type file\0"                      // 118 ENOTNAM
    "No XENIX semaphores available\0"                    // 119 ENAVAIL
    "Is a named type file\0"                             // 120 EISNAM
    "Remote I/O error\0"                                 // 121 EREMOTEIO
    "Disk quota exceeded\0"                              // 122 EDQUOT
    "No medium found\0"                                  // 123 ENOMEDIUM
    "Wrong medium type\0"                                // 124 EMEDIUMTYPE
    "Operation canceled\0"                               // 125 ECANCELED
    "Required key not available\0"                       // 126 ENOKEY
    "Key has expired\0"                                  // 127 EKEYEXPIRED
    "Key has been revoked\0"                             // 128 EKEYREVOKED
    "Key was rejected by service\0"                      // 129 EKEYREJECTED
    "Owner died\0"                                       // 130 EOWNERDEAD
    "State not recoverable\0"                            // 131 ENOTRECOVERABLE
    "Operation not possible due to RF-kill\0"            // 132 ERFKILL
    "Memory page has hardware error\0"                   // 133 EHWPOISON
    ;

// Counts the texts at compile time by counting NUL bytes, so the static_assert below can check the
// table against the numbering; one text added or dropped would shift the text of every later
// number by one.
constexpr int text_count = [] {
    int n = 0;
    // The test stops before the last byte, the NUL the string literal adds after the final
    // explicit one, so only the 133 explicit ends are counted; each empty entry, being a lone NUL,
    // counts as one text.
    for (size_t i = 0; i + 1 < sizeof texts; ++i)
        n += texts[i] == '\0';
    return n;
}();
// The lookup below takes the count as its upper bound, so the assertion also pins the highest
// number that can get a worded text.
static_assert(text_count == 133, "one text for each number up to EHWPOISON");

// Its size, 15 with the NUL, sets both the buffer's size and where the digits begin.
constexpr char unknown[] = "Unknown error ";

// Finds a text by walking the packed table from its start, so the cost grows with the number; the
// table holds no pointers to index into.
const char *error_text(int number)
{
    // The table starts at 1, so zero gets its own text here and never reaches the walk.
    if (number == 0)
        return "Success";
    // Numbers above the count, such as 134, and all negative numbers skip the table and go to the
    // numbered form below.
    if (number > 0 && number <= text_count) {
        const char *text = texts;
        // Each step moves past one text and its NUL; for number 2 the single step moves 24 bytes,
        // past the 23 characters of "Operation not permitted" and its NUL, to "No such file or
        // directory".
        for (int k = 1; k < number; ++k)
            text += strlen(text) + 1;
        // An empty entry, as for 41 or 58, lands on a NUL and falls through, so those numbers come
        // back as "Unknown error 41" and "Unknown error 58".
        if (*text)
            return text;
    }
    // "Unknown error ", a sign and up to ten digits.
    static char other[sizeof unknown + 11];
    // The NUL is left out so the digits follow the trailing space directly; the same prefix is
    // written again on each call, so a longer earlier result leaves no trace before the new
    // digits.
    memcpy(other, unknown, sizeof unknown - 1);
    // p points just past the space, at offset 14, where the sign or the first digit goes.
    char *p = other + sizeof unknown - 1;
    // Widening to 64 bits lets the smallest int be negated below: -2147483648 has no positive int,
    // but its negation fits an int64_t.
    int64_t value = number;
    // Worst case, -2147483648 writes 14 prefix bytes, a minus sign, ten digits and a NUL, 26 bytes
    // in all, which is exactly sizeof unknown plus 11.
    if (value < 0) {
        *p++ = '-';
        // Once the sign is written, only the magnitude goes to the unsigned conversion.
        value = -value;
    }
    // The NUL goes at the offset utoa_dec returns, right after the digits it wrote; for -5 the
    // buffer ends up holding "Unknown error -5".
    p[utoa_dec(p, static_cast<uint64_t>(value))] = '\0';
    // The result lives in the one static buffer, so a pointer kept from an earlier unknown number
    // shows the text of the latest one once another such call is made; worded texts point into the
    // constant table and never change.
    return other;
}
