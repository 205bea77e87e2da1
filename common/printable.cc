// Printable characters (see printable.h).
#include "common/printable.h"

int printable_length(const unsigned char *p, size_t n)
{
    unsigned char b = p[0];
    if (b < 0x80)
        return b >= 0x20 && b < 0x7f ? 1 : 0;
    // The lead byte gives the length and the range of the second byte that
    // leaves out overlong forms, surrogates and what lies beyond U+10FFFF;
    // C2 80 to C2 9F are the C1 controls.
    int length;
    unsigned char low = 0x80, high = 0xbf;
    if (b == 0xc2) {
        length = 2;
        low = 0xa0;
    } else if (b > 0xc2 && b < 0xe0) {
        length = 2;
    } else if (b >= 0xe0 && b < 0xf0) {
        length = 3;
        if (b == 0xe0)
            low = 0xa0;
        else if (b == 0xed)
            high = 0x9f;
    } else if (b >= 0xf0 && b < 0xf5) {
        length = 4;
        if (b == 0xf0)
            low = 0x90;
        else if (b == 0xf4)
            high = 0x8f;
    } else {
        return 0; // a continuation byte, C0, C1, or F5 and above
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= n)
            return -1;
        if (p[i] < low || p[i] > high)
            return 0;
        low = 0x80;
        high = 0xbf;
    }
    return length;
}
