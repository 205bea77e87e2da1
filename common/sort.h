// A stable sort of an array of pointers, in place of qsort: the device's C
// library sorts by smoothsort, which on unordered input compares about
// twice as often as a merge sort.  Items that compare equal keep their order.
#pragma once
#include <cstddef>

// The comparison is called as qsort's is, with the addresses of two items.
using item_order = int (*)(const void *, const void *);

// Sorts the n items; scratch has room for n of them.
void sort_pointers(void **items, void **scratch, size_t n, item_order order);
