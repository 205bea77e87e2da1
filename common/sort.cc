// The merge sort of pointers (see sort.h): runs of a few items sorted by
// insertion, then merged pairwise from one array into the other and back.
#include "common/sort.h"

#include <cstring>

constexpr size_t run = 8;

static void insertion_sort(void **items, size_t n, item_order order)
{
    for (size_t i = 1; i < n; ++i) {
        void *item = items[i];
        size_t j = i;
        // Moves past the larger items only: an equal one stays in front.
        for (; j > 0 && order(&items[j - 1], &item) > 0; --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

// The sorted a[0..na) and b[0..nb) into out; from a first where they compare equal.
static void merge(void **a, size_t na, void **b, size_t nb, void **out, item_order order)
{
    size_t i = 0;
    size_t j = 0;
    while (i < na && j < nb)
        *out++ = order(&b[j], &a[i]) < 0 ? b[j++] : a[i++];
    memcpy(out, a + i, (na - i) * sizeof *a);
    memcpy(out + (na - i), b + j, (nb - j) * sizeof *b);
}

void sort_pointers(void **items, void **scratch, size_t n, item_order order)
{
    for (size_t at = 0; at < n; at += run)
        insertion_sort(items + at, n - at < run ? n - at : run, order);
    void **from = items;
    void **to = scratch;
    for (size_t width = run; width < n; width *= 2) {
        for (size_t at = 0; at < n; at += 2 * width) {
            size_t na = n - at < width ? n - at : width;
            size_t nb = n - at - na < width ? n - at - na : width;
            merge(from + at, na, from + at + na, nb, to + at, order);
        }
        void **t = from;
        from = to;
        to = t;
    }
    if (from != items)
        memcpy(items, from, n * sizeof *items);
}
