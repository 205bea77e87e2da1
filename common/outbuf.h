// The buffered writer: bytes collect in a static 8192-byte buffer and go to
// the descriptor in large pieces.
#pragma once
#include <cstdint>
#include <sys/types.h>

struct outbuf {
    char *buf;
    uint32_t pending;
    uint32_t capacity;
    int32_t fd;
    ssize_t (*write_fn)(int, const void *, size_t);
    // The error number of the first drain or flush that failed (some output
    // was lost), 0 while none has.
    uint32_t failed;
};

extern outbuf *ob_stdout;
extern outbuf *ob_stderr;

// A full buffer is drained only when one more byte arrives.  A drain that
// fails returns -1 and the byte is not stored.
int32_t ob_putc(outbuf *ob, char c);
int32_t ob_puts(outbuf *ob, const char *s);
int32_t ob_write(outbuf *ob, const char *bytes, int32_t count);
int32_t ob_putdec(outbuf *ob, uint64_t v);
// Hands the held bytes to write_fn, continuing a short count until all is
// written; returns the bytes written, 0 when nothing was held, or -1.
ssize_t ob_flush(outbuf *ob);
