// Unit tests of the stable merge sort of pointers: every length around its
// runs and merge widths, with and without equal items.
#include "common/sort.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct item {
    int key;
    // The original index, so that matching it against std::stable_sort proves that equal keys kept
    // their input order.
    int place; // where it stood before the sort
};

// A qsort-style comparator: each argument points at an array slot that holds an item pointer,
// hence the second dereference.
int by_key(const void *a, const void *b)
{
    const item *x = *static_cast<item *const *>(a);
    const item *y = *static_cast<item *const *>(b);
    // Gives -1, 0 or 1 from two comparisons, which avoids the overflow a subtraction of keys could
    // cause.
    return (x->key > y->key) - (x->key < y->key);
}

void check_sort(std::vector<item> &items)
{
    // The scratch array is as long as the input, and sort_pointers is given both arrays along with
    // the count.
    std::vector<void *> pointers, scratch(items.size());
    for (auto &i : items)
        pointers.push_back(&i);
    std::vector<item> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const item &a, const item &b) { return a.key < b.key; });
    sort_pointers(pointers.data(), scratch.data(), pointers.size(), by_key);
    for (size_t k = 0; k < items.size(); ++k) {
        const item *got = static_cast<item *>(pointers[k]);
        ASSERT_EQ(got->key, expected[k].key) << "length " << items.size() << " at " << k;
        ASSERT_EQ(got->place, expected[k].place) << "length " << items.size() << " at " << k;
    }
}

TEST(SortPointers, EveryLengthWithAndWithoutEqualItems)
{
    // A fixed seed makes every failure reproducible.
    srand(9);
    for (size_t n = 0; n <= 300; ++n)
        for (int range : {1, 3, 1000000}) {
            std::vector<item> items;
            for (size_t k = 0; k < n; ++k)
                items.push_back({rand() % range, static_cast<int>(k)});
            check_sort(items);
        }
}

TEST(SortPointers, OrderedReversedAndLong)
{
    for (size_t n : {1000u, 4097u, 100000u}) {
        std::vector<item> up, down, mixed;
        for (size_t k = 0; k < n; ++k) {
            up.push_back({static_cast<int>(k), static_cast<int>(k)});
            down.push_back({static_cast<int>(n - k), static_cast<int>(k)});
            // Multiplying by 7919 modulo 1009 scatters the keys, and keys repeat once n exceeds
            // 1009, so long inputs also test stability.
            mixed.push_back({static_cast<int>((k * 7919) % 1009), static_cast<int>(k)});
        }
        check_sort(up);
        check_sort(down);
        check_sort(mixed);
    }
}

} // namespace
