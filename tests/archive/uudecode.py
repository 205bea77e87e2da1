import binascii
import os

from file_checks import (ELSEWHERE, FIFO_SWAPPED, FOREIGN_FILES, FULL, HOLDER, LINK_T_READ, MOUNTED_AFTER,
                         MOUNT_SWAPPED, VICTIM, attrs, char_device, held_at_link_read, held_at_open, holds, planted,
                         stopped_mid_write, swapped_when_held)
from harness import ANY, HOST_SHELL_SETUP, MISSING, Dir, Fifo, File, Link, all_of, case, run, same_file

PATTERN = bytes((i * 37 + 11) % 256 for i in range(1000))


def body(data):
    return b"".join(binascii.b2a_uu(data[i:i + 45], backtick=True) for i in range(0, len(data), 45))


def text(data, name, mode="644"):
    return b"begin " + mode.encode() + b" " + name.encode() + b"\n" + body(data) + b"`\nend\n"


def decode(args, **kw):
    """uudecode under a known umask."""
    return case(["sh", "-c", "umask 022; exec uudecode %s" % args], **kw)


FULL_LINE = binascii.b2a_uu(b"A" * 45, backtick=True)  # "M" and 60 characters
LARGE = bytes((i * 7919) % 251 for i in range(150000))  # its text is larger than a read


def junk(n):
    """n bytes of lines that are no begin line (and none of them empty)."""
    k = (n - 2) // 100
    return (b"j" * 99 + b"\n") * k + b"j" * (n - 100 * k - 1) + b"\n"


# A line of 2047 characters and the byte dropped after it, placed so that
# the reader's 64 KiB piece ends inside, at or just after it.
LONG_LINE_AT = [(junk(n) + b"x" * 2047 + b"Zbegin 644 out\n" + body(b"q") + b"`\nend\n", n)
                for n in (63000, 63488, 63489, 63490)]



def links_to_proc(path):
    """A check that path is still a link into /proc."""
    def check(work):
        text = os.readlink(os.path.join(work, path)) if os.path.islink(os.path.join(work, path)) else ""
        return None if text.startswith("/proc/") else "%s: no link into /proc" % path
    return check


def foreign(data):
    """A sandbox row's files and time: FOREIGN_FILES, and in the text data."""
    return dict(files=dict(FOREIGN_FILES, **{"in": data}), sandbox=True, timeout=120)


cases = [
    decode("", stdin=text(PATTERN, "out"), expect={"out": File(PATTERN, 0o644)}, name="standard input"),
    decode("stdin", stdin=text(b"hi", "out"), expect={"out": File(b"hi", 0o644)}),
    decode("-", stdin=text(b"hi", "out", "600"), expect={"out": File(b"hi", 0o600)}),
    decode("in", files={"in": text(b"abc", "out", "755")}, expect={"out": File(b"abc", 0o755)}),
    decode("in", files={"in": text(b"abc", "out", "777")}, expect={"out": File(b"abc", 0o755)},
           name="the umask applies"),
    decode("in", files={"in": text(b"", "out")}, expect={"out": File(b"", 0o644)}, name="empty file"),
    decode("in", files={"in": b"Subject: a file\n\nbegin 644 out\n" + body(b"x" * 46) + b"`\nend\ntrailer\n"},
           err="in: No `begin' line\n", status=1, expect={"out": MISSING},
           name="an empty line ends the search for the begin line"),
    decode("in", files={"in": b"Subject: a file\nbegin 644 out\n" + body(b"x" * 46) + b"`\nend\ntrailer\n"},
           expect={"out": b"x" * 46}, name="text before the begin line"),
    decode("a b", files={"a": text(b"one", "x"), "b": text(b"two", "y")},
           expect={"x": b"one", "y": b"two"}, name="two inputs"),
    decode("- -", stdin=text(b"one", "x") + text(b"two", "y"), expect={"x": b"one", "y": b"two"},
           name="two texts on one pipe"),
    case(["sh", "-c", "uudecode - - < in"], files={"in": text(b"one", "x") + text(b"two", "y")},
         expect={"x": b"one", "y": b"two"}, name="two texts in one file on standard input"),
    case(["sh", "-c", "{ uudecode; cat; } < in"], files={"in": text(b"one", "x") + b"after\n"},
         out="after\n", expect={"x": b"one"}, name="a file on standard input is read no further than the text"),
    case(["sh", "-c", "cat in | { uudecode; cat; }"], files={"in": text(b"one", "x") + b"after\n"},
         out="after\n", expect={"x": b"one"}, name="a pipe is read no further than the text"),
    decode("in", files={"in": b"begin 644Xout\n" + body(b"q") + b"`\nend\n"}, expect={"out": b"q"},
           name="the character after the mode is not examined"),
    decode("in", files={"in": b"begin 644 a b\n" + body(b"q") + b"`\nend\n"}, expect={"a b": b"q"},
           name="a name with a blank"),
    decode("in", files={"in": b"x" * 2047 + b"Zbegin 644 out\n" + body(b"q") + b"`\nend\n"},
           expect={"out": b"q"}, name="a long line ends after 2047 characters"),
    *[decode("in", files={"in": t}, expect={"out": b"q"}, name="a long line after %d bytes" % n)
      for t, n in LONG_LINE_AT],
    *[decode("", stdin=t, expect={"out": b"q"}, name="a long line after %d bytes of a pipe" % n)
      for t, n in LONG_LINE_AT],
    decode("in", files={"in": text(LARGE, "out")}, expect={"out": LARGE}, name="a text larger than a read"),
    decode("", stdin=text(LARGE, "out"), expect={"out": LARGE}, name="a text larger than a read from a pipe"),
    decode("in", files={"in": b"begin 644 out\n" + body(b"hello").replace(b"`", b" ") + b" \nend\n"},
           expect={"out": b"hello"}, name="blanks stand for 0"),
    decode("in", files={"in": b"begin 644 out\n" + bytes(c + 64 if c > 0x40 and c < 0x60 else c
                                                          for c in body(b"hello")) + b"`\nend\n"},
           expect={"out": b"hello"}, name="characters are taken modulo 64"),
    # the output file, and data lines shorter than their length character says
    decode("in", files={"in": text(b"new", "out"), "out": b"an old and longer content"},
           expect={"out": b"new"}, name="an existing file is replaced whole"),
    decode("in", files={"in": b"begin 644 out\n" + FULL_LINE + b"#86\n`\nend\n"},
           expect={"out": b"A" * 45 + b"a`\0"}, name="a short data line decodes its missing characters as 0"),
    decode("in", files={"in": b"begin 644 out\n" + FULL_LINE + b"M\n`\nend\n"},
           expect={"out": b"A" * 45 + b"\0" * 45}, name="a data line of its length character alone"),
    decode("in", files={"in": text(PATTERN, "/dev/full")}, err="Error writing file /dev/full.\n", status=1,
           name="output that cannot be written"),
    # An existing file is replaced only by a complete decode.
    decode("in", files={"in": b"begin 644 out\n" + FULL_LINE, "out": "old"}, err="in: Short file", status=1,
           expect={"out": "old"}, check=holds(".", "in", "out"), name="a truncated text keeps the old file"),
    decode("in", files={"in": b"begin 644 out\n" + body(b"q") + b"`\n", "out": "old"},
           err="in: No `end' line\n", status=1, expect={"out": "old"}, check=holds(".", "in", "out"),
           name="a text without end keeps the old file"),
    decode("in", files={"in": text(b"new", "out", "640"), "out": File("old", 0o600)},
           expect={"out": File(b"new", 0o600)}, check=holds(".", "in", "out"),
           name="an existing file keeps its mode, not the text's"),
    decode("in", files={"in": text(b"new", "out", "640")},
           expect={"out": File(b"new", 0o640)}, name="a new file has the text's mode"),
    decode("in", files={"in": text(b"new", "out"), "out": File("old", 0o640)}, setup="chown 1000:1000 out",
           check=all_of(attrs("out", mode=0o640, uid=1000, gid=1000, content=b"new"), holds(".", "in", "out")),
           name="an existing file keeps its owner and group"),
    decode("in", files={"in": text(b"new", "out"), "out": "old"}, setup="ln out twin",
           expect={"out": "new", "twin": "new"}, check=same_file("out", "twin"),
           name="a file with a second name is written in place: both see the new one"),
    case("uudecode in", files={"in": text(b"new", "out"), "out": File("old", 0o444)}, sandbox=True, uid=1000,
         root_setup="chown 1000 $ROOT/work $ROOT/work/out", err="Error opening file out for writing.\n", status=1,
         expect={"out": File("old", 0o444)}, check=holds(".", "in", "out"), name="the user's own read-only file is not replaced"),
    case(stopped_mid_write("uudecode fifo", "uudecode", "TERM", feed="begin 644 out\\n", first="INT"),
         files={"fifo": Fifo(), "out": "old"}, out="1\n143\n", err=ANY, expect={"out": "old"},
         check=holds(".", "fifo", "out"), timeout=60, name="stopped mid-decode, the SIGINT it came with ignored"),
    decode("in", files={"in": text(b"new", "out"), "out": Link("d/real"), "d/real": "old"},
           expect={"out": Link("d/real"), "d/real": b"new"}, check=holds("d", "real"),
           name="a link to an existing file is followed and kept"),
    decode("in", files={"in": b"begin 644 out\n" + FULL_LINE, "out": Link("d/real"), "d/real": "old"},
           err="in: Short file", status=1, expect={"out": Link("d/real"), "d/real": "old"},
           check=holds("d", "real"), name="a truncated text through a link keeps the old file"),
    case("uudecode in", files={"in": text(PATTERN, "small/out"), "small/": Dir()},
         sandbox=True, timeout=120,
         root_setup="mount -t tmpfs -o size=4k none $ROOT/work/small && echo old > $ROOT/work/small/out",
         root_after="cp -a $ROOT/work/small $ROOT/work/after", err="Error writing file small/out.\n", status=1,
         expect={"after/out": "old\n"}, check=holds("after", "out"), name="a full disk keeps the old file"),
    # Anything else is written in place.
    decode("in", files={"in": text(b"data", "/dev/stdout")}, out="data", name="/dev/stdout"),
    decode("in > got", files={"in": text(b"data", "o"), "o": Link("/proc/self/fd/1")},
           expect={"got": b"data", "o": Link("/proc/self/fd/1")}, check=holds(".", "got", "in", "o"),
           name="a link to standard output that is a file"),
    case("uudecode in", files={"in": text(b"data", "null")}, sandbox=True, root_setup="mknod -m 666 $ROOT/work/null c 1 3",
         check=char_device("null", 0o666), name="a device keeps its mode"),
    case("uudecode in", files={"in": text(PATTERN, "full")}, sandbox=True, root_setup="mknod -m 666 $ROOT/work/full c 1 7",
         err="Error writing file full.\n", status=1, check=char_device("full"),
         name="what is decoded reaches the device"),
    case(["sh", "-c", "cat fifo > got & uudecode in; wait"], files={"in": text(b"data", "fifo"), "fifo": Fifo()},
         expect={"got": b"data", "fifo": Fifo()}, timeout=60, name="a FIFO"),
    # Another user's names at the output name (see FOREIGN_FILES): a FIFO
    # swapped for a link while uudecode is held at its open, the folder
    # above a mount point swapped, links to a root process's descriptor,
    # to root's file, to a device: nothing outside is written.
    case(held_at_open(["/bin/uudecode", "in"], "/work/d/t"), **foreign(text(b"new", "/work/d/t")),
         root_setup=HOST_SHELL_SETUP + " && " + FIFO_SWAPPED,
         expect={"d/t": File(b"new", 0o644), "d/away": Fifo()}, check=VICTIM,
         name="a FIFO swapped for another user's link meanwhile"),
    case(held_at_open(["/bin/uudecode", "in"], "/work/s/d/t"), **foreign(text(b"new", "/work/s/d/t")),
         root_setup=HOST_SHELL_SETUP + " && " + MOUNT_SWAPPED,
         root_after=MOUNTED_AFTER, expect={"real": b"new", "s/d": Link("../elsewhere")}, check=ELSEWHERE,
         name="the folder above a mount point swapped for a link meanwhile"),
    case("uudecode in", **foreign(text(b"new", "d/t")), root_setup=HOLDER + " && " + planted("d", "ln -s /proc/$pid/fd/3 t"),
         expect={"d/t": b"new"}, check=VICTIM, name="another user's link to a root process's descriptor"),
    # Root's own link to it leads to the file by its name, which is
    # replaced whole: what the process holds open stays as it was.
    case("uudecode in", **foreign(text(b"new", "t")), root_setup=HOLDER + " && ln -s /proc/$pid/fd/3 $ROOT/work/t",
         root_after="cat /proc/$(cat $ROOT/pid)/fd/3 > $ROOT/work/held",
         expect={"victim": File(b"new", 0o600), "held": "secret and longer"}, check=links_to_proc("t"),
         name="a link to another process's descriptor"),
    case("uudecode in", **foreign(text(b"new", "d/t")), root_setup=planted("d", "ln -s ../victim t"),
         expect={"d/t": b"new"}, check=VICTIM, name="another user's link to root's file"),
    # Root's own link there, swapped for another user's while uudecode reads
    # its text: the text read is that of the link it looked at.
    case(held_at_link_read(["/bin/uudecode", "in"]), **foreign(text(b"new", "/work/d/t")),
         root_setup=HOST_SHELL_SETUP + " && echo old > $ROOT/work/mine && ln -s ../mine $ROOT/work/d/t"
         " && chown 1000 $ROOT/work/d\n" + swapped_when_held("d", "mv t away && ln -s ../victim t", held=LINK_T_READ),
         expect={"mine": File(b"new", 0o644), "d/t": Link("../victim"), "d/away": Link("../mine")}, check=VICTIM,
         name="root's link swapped for another user's while its text is read"),
    # ... or between the look at it and the read: looked at again, it is
    # another user's link, replaced as a file is.
    # (The open is held by its name alone: strace would take the path to
    # where root's link leads.)
    case(held_at_open(["/bin/uudecode", "in"], "t"), **foreign(text(b"new", "/work/d/t")),
         root_setup=HOST_SHELL_SETUP + " && echo old > $ROOT/work/mine && ln -s ../mine $ROOT/work/d/t"
         " && chown 1000 $ROOT/work/d\n"
         + swapped_when_held("d", "mv t away && ln -s ../victim t", held='"t", [A-Z_|]*O_PATH'),
         expect={"mine": "old\n", "d/t": File(b"new", 0o644), "d/away": Link("../mine")}, check=VICTIM,
         name="root's link swapped for another user's before its text is read"),
    case("uudecode in", **foreign(text(b"new", "d/t")), root_setup=FULL + " && " + planted("d", "ln -s ../full t"),
         expect={"d/t": b"new"}, check=char_device("full", 0o666), name="another user's link to a device"),
    # A link of root's that leads nowhere is refused; another user's is a
    # file to replace, wherever it leads.
    case("uudecode in", **foreign(text(b"new", "d/t")), root_setup="ln -s ../elsewhere/new $ROOT/work/d/t", status=1,
         err="Error opening file d/t for writing.\n", expect={"d/t": Link("../elsewhere/new"), "elsewhere/new": MISSING},
         name="a link that leads nowhere"),
    case("uudecode in", **foreign(text(b"new", "d/t")), root_setup=planted("d", "ln -s ../elsewhere/new t"),
         expect={"d/t": b"new", "elsewhere/new": MISSING}, name="another user's link that leads nowhere"),
    # errors
    decode("nope", err="Couldn't open file nope\n", status=1),
    decode("nope in", files={"in": text(b"q", "out")}, err="Couldn't open file nope\n", status=1,
           expect={"out": MISSING}, name="a failure ends the run"),
    decode("in nope", files={"in": text(b"q", "out")}, err="Couldn't open file nope\n", status=1,
           expect={"out": b"q"}, name="earlier inputs stay decoded"),
    decode("", stdin="", err="stdin: No `begin' line\n", status=1, name="empty input"),
    decode("-", stdin="no text here\n", err="-: No `begin' line\n", status=1),
    decode("in", files={"in": b"begin 64 out\n" + body(b"q") + b"`\nend\n"},
           err="in: No `begin' line\n", status=1, name="two digits are no mode"),
    decode("in", files={"in": b"begin 648 out\n" + body(b"q") + b"`\nend\n"},
           err="in: No `begin' line\n", status=1, name="8 is no octal digit"),
    decode("in", files={"in": b"begin 644 out\n" + FULL_LINE}, err="in: Short file", status=1,
           expect={"out": b"A" * 45}, name="text that ends in the data"),
    decode("in", files={"in": b"begin 644 out\n" + FULL_LINE + b"\n" + FULL_LINE + b"`\nend\n"},
           err="in: Short file", status=1, expect={"out": b"A" * 45}, name="an empty line in the data"),
    decode("in", files={"in": b"begin 644 out\n" + body(b"q") + b"`\n"}, err="in: No `end' line\n",
           status=1, expect={"out": b"q"}, name="no end line"),
    decode("in", files={"in": b"begin 644 out\n" + body(b"q") + b"`\nend \n"}, err="in: No `end' line\n",
           status=1, expect={"out": b"q"}, name="end with a blank after it"),
    decode("in", files={"in": b"begin 644 out\n" + body(b"q") + b"`\n\nend\n"}, err="in: No `end' line\n",
           status=1, name="an empty line before end"),
    decode("in", files={"in": b"begin 644 out\n" + body(b"q") + b" \nend\n"}, expect={"out": b"q"},
           name="a blank length character ends the data"),
    decode("in", files={"in": b"begin 644 out\n" + b" " + FULL_LINE[1:] + b"end\n"}, expect={"out": b""},
           name="a blank length character, then end"),
    decode("in", files={"in": text(b"q", "d/out")}, err="Error opening file d/out for writing.\n", status=1),
    decode("in", files={"in": b"begin 644\n" + body(b"q") + b"`\nend\n"},
           err="Error opening file  for writing.\n", status=1, name="a begin line without a name"),
    decode("in", files={"in": text(b"q", "d"), "d/": Dir()}, err="Error opening file d for writing.\n",
           status=1, name="a directory in the way"),
    # text that GNU sharutils' uuencode writes
    case(["sh", "-c", "/usr/bin/uuencode data x | uudecode"], files={"data": PATTERN}, expect={"x": PATTERN},
         name="sharutils text decodes"),
    case(["sh", "-c", "umask 0; /usr/bin/uuencode data x | uudecode"], files={"data": File(b"z" * 91, 0o750)},
         expect={"x": File(b"z" * 91, 0o750)}, name="sharutils text keeps name and mode"),
    case(["sh", "-c", "umask 0; /usr/bin/uuencode data x | uudecode"], files={"data": File(b"", 0o100)},
         expect={"x": File(b"", 0o100)}, name="sharutils text of an empty file, mode 0100"),
]
run(cases)
