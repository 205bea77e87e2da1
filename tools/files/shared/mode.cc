// Mode expressions (see mode.h).
#include "tools/files/shared/mode.h"

static bool is_lower(char c)
{
    return c >= 'a' && c <= 'z';
}

// A leading octal digit makes the text octal, read up to the first non-octal character: "755"
// gives keep 0 and set 0755, so every old permission bit goes. Otherwise each symbolic clause
// updates keep and set in turn, and later clauses override earlier ones.
const char *parse_mode(const char *text, mode_change &change)
{
    const char *p = text;
    if (*p >= '0' && *p <= '7') {
        uint32_t value = 0;
        for (; *p >= '0' && *p <= '7'; ++p)
            value = value * 8 + static_cast<uint32_t>(*p - '0');
        // Only permission bits: type bits are never taken from the text.
        change = {0, value & 07777};
        return nullptr;
    }
    // All bits kept and none set: an empty text leaves the mode as it was.
    uint32_t keep = 0xffffffffu;
    uint32_t set = 0;
    while (*p) {
        // A class set holds the execute bit of each class: u 0100, g 010, o 01.
        uint32_t classes = 0;
        if (is_lower(*p)) {
            for (; is_lower(*p); ++p) {
                switch (*p) {
                case 'u': classes |= 0100; break;
                case 'g': classes |= 010; break;
                case 'o': classes |= 01; break;
                case 'a': classes |= 0111; break;
                default: return "[augo] expected";
                }
            }
        } else {
            // No class letters stand for u, g and o together.
            classes = 0111;
        }
        char op = *p;
        if (op != '+' && op != '-' && op != '=')
            return "{+|-|=} expected";
        ++p;
        uint32_t perms = 0;
        uint32_t special = 0;
        for (; is_lower(*p); ++p) {
            switch (*p) {
            case 'r': perms |= 4; break;
            case 'w': perms |= 2; break;
            case 'x': perms |= 1; break;
            case 's':
                if (classes & 0100)
                    special |= 04000;
                if (classes & 010)
                    special |= 02000;
                break;
            case 't': special |= 01000; break;
            default: return "[rwxst] expected";
            }
        }
        // Multiplying the class set by the rwx bits copies them into each chosen class: u (0100)
        // with rw (6) gives 0600, and ug (0110) with x gives 0110.
        uint32_t bits = classes * perms | special;
        if (op == '=') {
            // For u, 0xffff - 0700 drops u's rwx bits both from keep and from what earlier clauses
            // set.
            uint32_t cleared = 0xffffu - classes * 7;
            keep &= cleared;
            set = (set & cleared) | bits;
        } else if (op == '-') {
            // Clause by clause: also takes back what an earlier '+' added.
            keep &= 0xffffu - bits;
            set &= ~bits;
        } else {
            set |= bits;
        }
        if (*p == ',')
            ++p;
    }
    change = {keep, set};
    return nullptr;
}
