"""Zone files (TZif, version 2) for the tests of the tools that read local
time: whole ones, and ones that do not hold together, which every tool takes
for UTC."""

import calendar
import struct


def tzif(changes, types, names, footer, version=b"2", counts=None):
    """A zone file: changes are (UTC time, type index), types (offset, 1 for
    a summer time, index of its name in names), names the NUL-ended names,
    footer the rules line for the times after the changes (None: no footer
    line).  counts, given, replace the header's counts of both data blocks."""
    def data(time_format):
        header = counts or (0, 0, 0, len(changes), len(types), len(names))
        return (struct.pack(">6l", *header) + b"".join(struct.pack(time_format, t) for t, _ in changes)
                + bytes(i for _, i in changes) + b"".join(struct.pack(">lBB", *t) for t in types) + names)
    head = b"TZif" + version + b"\0" * 15
    whole = head + data(">l") + head + data(">q")
    return whole if footer is None else whole + b"\n" + footer.encode() + b"\n"


def fixed(offset, name, footer):
    """A zone of one offset and name, and its footer."""
    return tzif([], [(offset, 0, 0)], name.encode() + b"\0", footer)


def utc(*fields):
    return calendar.timegm(fields + (0,) * (6 - len(fields)))


# Summer time (XDT, UTC+2) from 26 March to 29 October 2020, XST (UTC+1)
# until the table's end in 2037; after it a footer line that names the
# summer time without rules.  A time in the last days of October 2020 is
# winter by the table, summer by the default rules (until November's first
# Sunday).
TABLE_TO_2037 = [(utc(2020, 3, 26, 1), 1), (utc(2020, 10, 29, 1), 0), (utc(2037, 10, 29, 1), 0)]
XST_XDT = [(3600, 0, 0), (7200, 1, 4)]
SUMMER_WITHOUT_RULES = tzif(TABLE_TO_2037, XST_XDT, b"XST\0XDT\0", "XST-1XDT")

WHOLE = fixed(19800, "ZZT", "ZZT-5:30")
# The ways a file fails to hold together, each named.
BROKEN = [
    ("a header whose counts run past the end",
     b"TZif2" + b"\0" * 15 + struct.pack(">6l", 0, 0, 0, 1000000, 1000000, 1000000) + b"\0" * 8),
    ("counts of the second header past the end",
     tzif([], [(3600, 0, 0)], b"AST\0", "AST-1")[:44 + 6 + 4] + b"TZif2" + b"\0" * 15
     + struct.pack(">6l", 0, 0, 0, 70000, 1, 4)),
    ("a file cut short", WHOLE[:len(WHOLE) - 12]),
    ("no footer line", tzif([], [(3600, 0, 0)], b"AST\0", None)),
    ("a footer line without its newline", WHOLE[:-1]),
    ("version 1, which musl reads as a later one", fixed(3600, "AST", "AST-1").replace(b"TZif2", b"TZif\0")),
    ("no type", tzif([], [], b"AST\0", "AST-1")),
    ("a change to a type beyond the types", tzif([(utc(2000, 1, 1), 3)], [(3600, 0, 0)], b"AST\0", "AST-1")),
    ("a name beyond the names", tzif([], [(3600, 0, 9)], b"AST\0", "AST-1")),
    ("names without their last NUL", tzif([], [(3600, 0, 0)], b"ASTX", "AST-1")),
    ("changes out of order",
     tzif([(utc(2010, 1, 1), 0), (utc(2000, 1, 1), 0)], [(3600, 0, 0)], b"AST\0", "AST-1")),
    ("an offset of -2^31", tzif([], [(-2 ** 31, 0, 0)], b"AST\0", "AST-1")),
    ("a footer neither library reads", tzif([(utc(2000, 1, 1), 0)], [(3600, 0, 0)], b"AST\0", "garbage")),
]
# Rules that don't parse in the footer (musl computed with month 99999999,
# far beyond its table of months): as no rules.
FOOTER_MONTH_BEYOND_12 = tzif([(utc(2000, 1, 1), 0)], XST_XDT, b"XST\0XDT\0", "XST-1XDT,M99999999.5.0,M10.5.0")
