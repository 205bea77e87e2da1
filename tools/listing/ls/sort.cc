// ls: the orderings: by name, by size and by time, each turned round by -r.
#include "platform/bytes.h"
#include "tools/listing/ls/ls.h"

#include <ctime>

namespace ls {

static const ls_entry *entry_at(const void *p)
{
    return *static_cast<const ls_entry *const *>(p);
}

// Comparisons give -1, 0 or 1, so that -r can always turn them round.
static int ordered(int v)
{
    return opt_r ? -v : v;
}

static int name_order(const ls_entry *a, const ls_entry *b)
{
    // The shorter name's NUL takes part, as in strcmp.
    return bytes_order(a->name, b->name, (a->name_len < b->name_len ? a->name_len : b->name_len) + 1);
}

// Newer first, the whole seconds compared; equal times by name.
static int time_order(time_t ta, time_t tb, const ls_entry *a, const ls_entry *b)
{
    if (ta != tb)
        return ta > tb ? -1 : 1;
    return name_order(a, b);
}

int cmp_name(const void *a, const void *b)
{
    return ordered(name_order(entry_at(a), entry_at(b)));
}

int cmp_size(const void *pa, const void *pb)
{
    const ls_entry *a = entry_at(pa);
    const ls_entry *b = entry_at(pb);
    if (a->size != b->size)
        return ordered(a->size > b->size ? -1 : 1);
    return ordered(name_order(a, b));
}

int cmp_time(const void *pa, const void *pb)
{
    const ls_entry *a = entry_at(pa);
    const ls_entry *b = entry_at(pb);
    return ordered(time_order(a->time, b->time, a, b));
}

}
