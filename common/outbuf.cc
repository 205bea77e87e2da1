// The buffered writer's routines.
#include "common/outbuf.h"

#include "common/numtext.h"
#include "common/output.h"

#include <cerrno>
#include <cstring>

// A short count is continued: the rest of the bytes is never dropped unseen.
static ssize_t drain(outbuf *ob)
{
    // pending is reset before the write, so after a failed drain the held bytes are gone and the
    // buffer takes new ones. Only the first error number is kept in failed.
    uint32_t n = ob->pending;
    ob->pending = 0;
    if (!write_full(ob->fd, ob->buf, n, ob->write_fn)) {
        if (!ob->failed)
            ob->failed = static_cast<uint32_t>(errno);
        return -1;
    }
    return n;
}

int32_t ob_putc(outbuf *ob, char c)
{
    // A byte that finds the buffer full drains it first, so a full buffer waits for the next byte
    // or ob_flush.
    if (ob->pending != 0 && ob->pending >= ob->capacity) {
        if (drain(ob) < 0)
            return -1;
    }
    ob->buf[ob->pending++] = c;
    return 0;
}

int32_t ob_puts(outbuf *ob, const char *s)
{
    for (; *s; ++s)
        if (ob_putc(ob, *s) < 0)
            return -1;
    return 0;
}

// As ob_putc of each byte, a buffer's room at a time.
int32_t ob_write(outbuf *ob, const char *bytes, int32_t count)
{
    while (count > 0) {
        if (ob->pending != 0 && ob->pending >= ob->capacity) {
            if (drain(ob) < 0)
                return -1;
        }
        // With capacity 8192, 8000 pending and count 500, the first pass copies 192, and the next
        // drains and copies 308.
        uint32_t room = ob->capacity - ob->pending;
        uint32_t n = static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
        memcpy(ob->buf + ob->pending, bytes, n);
        ob->pending += n;
        bytes += n;
        count -= static_cast<int32_t>(n);
    }
    return 0;
}

int32_t ob_putdec(outbuf *ob, uint64_t v)
{
    // 20 digits hold the largest 64-bit value.
    char digits[20];
    int64_t n = utoa_dec(digits, v);
    for (int64_t i = 0; i < n; ++i)
        if (ob_putc(ob, digits[i]) < 0)
            return -1;
    return 0;
}

ssize_t ob_flush(outbuf *ob)
{
    // An empty buffer makes no write call at all.
    if (ob->pending == 0)
        return 0;
    return drain(ob);
}
