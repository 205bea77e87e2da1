import sys

from harness import Dir, File, Link, as_user, case, run

USAGE = "cat: usage: cat [-vsetu] [filename...]\n"
AB = {"a": "A\n", "b": "B\n"}
# Every class of byte that -v treats apart.
ODD = bytes([0x00, 0x1F, 0x7F, 0x80, 0x9F, 0xA0, 0xFE, 0xFF, 0x89, 0x8A, 0x41])
ODD_V = b"^@^_\x7fM-^@M-^_M- M-~M-\x7fM-^IM-^JA"


OPEN_UP = "chmod 755 .. ."
BIG = bytes(range(256)) * 4096 + b"end"  # 1 MiB and a bit: many reads, any way it is copied


def shown(v):
    """What -v makes of one byte."""
    if v in (9, 10) or 0x20 <= v <= 0x7E:
        return bytes([v])
    lead = b""
    if v >= 0x80:
        lead, v = b"M-", v - 0x80
    if v <= 0x1F:
        lead, v = lead + b"^", v + 0x40
    return lead + bytes([v])


BIG_V = b"".join(shown(v) for v in range(256)) * 4096 + b"end"

# Output into a pipe whose reader is gone, with the broken-pipe signal at
# its default.
CLOSED_PIPE = ("import os, signal, sys\n"
               "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
               "r, w = os.pipe(); os.close(r); os.dup2(w, 1); os.close(w)\n"
               "os.execvp('cat', ['cat'] + sys.argv[1:])\n")

# A writer that sends a line, waits (boundedly) until cat has passed it on,
# says whether it saw it, and only then sends the next.
AS_IT_COMES = ('waitfor() { n=0; until grep -q -- "$1" out 2>/dev/null; do n=$((n+1)); '
               '[ $n -lt 400 ] || return 1; sleep 0.025; done; }\n'
               '{ echo one; waitfor one && echo seen >&2; echo two; } | cat %s > out; cat out\n')

run([
    case("cat", stdin="abc\n", out="abc\n"),
    case("cat -", stdin="abc\n", out="abc\n"),
    case("cat - -", stdin="x\ny\n", out="x\ny\n", name="the second - finds standard input at its end"),
    case("cat a - b", files=AB, stdin="S\n", out="A\nS\nB\n"),
    case("cat -u a", files=AB, out="A\n"),
    case("cat -x a", files=AB, err=USAGE, status=1),
    case("cat -- a", files=AB, err=USAGE, status=1),
    case("cat a -n", files=AB, err=USAGE, status=1, name="an option after an operand is taken before any copying"),
    case("cat -e", stdin="a\tb\n", out="a\tb$\n"),
    case("cat -te", stdin="a\tb\n", out="a^Ib$\n"),
    case("cat -t", stdin="a\tb\n", out="a^Ib\n"),
    case("cat -v", stdin="a\tb\n", out="a\tb\n"),
    case("cat -v", stdin=ODD, out=ODD_V),
    case("cat -vet", stdin=b"\t\x89\n", out="^IM-^I$\n"),
    case("cat -v", stdin=b"\x01" * 3000, out="^A" * 3000, name="expansion across many reads"),
    case("cat", stdin=bytes(range(256)) * 40, out=bytes(range(256)) * 40, name="bytes pass unchanged"),
    case("cat a nope b", files=AB, out="A\nB\n", err="cat: nope: file not found\n", status=255),
    case("cat d a", files={"d/": Dir(), "a": "A\n"}, out="A\n", err="cat: d: is a directory\n", status=255),
    case(["cat", ""], err="cat: : file not found\n", status=255),
    case(["cat", "n" * 300], err="cat: %s: name too long\n" % ("n" * 300), status=255),
    case("cat loop", files={"loop": Link("loop")}, err="cat: loop: too many symbolic links\n", status=255),
    case("cat a/x", files=AB, err="cat: a/x: unknown error\n", status=255, name="a number outside the table"),
    case(as_user(["cat", "secret", "a"]), files={"secret": File("s\n", 0o000), "a": "A\n"}, setup=OPEN_UP,
         out="A\n", err="cat: secret: directory search permissions denied\n", status=255),
    case(as_user(["cat", "-s", "secret", "a"]), files={"secret": File("s\n", 0o000), "a": "A\n"}, setup=OPEN_UP,
         out="A\n", status=255, name="-s silences the permission text but not the status"),
    case(as_user(["cat", "-s", "nope"]), setup=OPEN_UP, err="cat: nope: file not found\n", status=255,
         name="-s silences nothing else"),
    case(["sh", "-c", "exec cat a - b >/dev/full"], files=AB, stdin="S\n",
         err="cat: a: short write\ncat: -: short write\ncat: b: short write\n", status=255,
         name="a full device fails every input and the run"),
    case(["sh", "-c", "exec cat -v a >/dev/full"], files={"a": "\x01"}, err="cat: a: short write\n", status=255),
    case(["sh", "-c", "cat a >&-"], files=AB, err="cat: a: short write\n", status=255,
         name="a closed standard output"),
    case("cat big", files={"big": BIG}, out=BIG),
    case("cat", stdin=BIG, out=BIG, name="a large pipe"),
    case("cat -v big", files={"big": BIG}, out=BIG_V, name="-v of every byte, many reads"),
    case(["sh", "-c", "cat a big b > out"], files={"a": "A\n", "b": "B\n", "big": BIG},
         expect={"out": b"A\n" + BIG + b"B\n"}, name="into a regular file"),
    case(["sh", "-c", "cat a big >> out"], files={"a": "A\n", "big": BIG, "out": "O\n"},
         expect={"out": b"O\nA\n" + BIG}, name="appended to a regular file"),
    case(["sh", "-c", "cat big | cat | cat > out"], files={"big": BIG}, expect={"out": BIG},
         name="from a pipe into a pipe"),
    case("cat a b", files=AB, tty=(1,), tty_out="A\nB\n", name="onto a terminal"),
    case(["sh", "-c", AS_IT_COMES % ""], out="one\ntwo\n", err="seen\n",
         name="each piece of a pipe is passed on as soon as it comes"),
    case(["sh", "-c", AS_IT_COMES % "-e"], out="one$\ntwo$\n", err="seen\n",
         name="each piece of a pipe is passed on as soon as it comes, with -e"),
    case([sys.executable, "-c", CLOSED_PIPE, "a"], files=AB, status=-13,
         name="a closed output pipe ends the run by its signal"),
    case([sys.executable, "-c", CLOSED_PIPE], stdin="x\n", status=-13,
         name="a closed output pipe ends the run by its signal, from a pipe"),
    case(["sh", "-c", "cat a f b >> f"], files={"a": "A\n", "b": "B\n", "f": "F\n"}, expect={"f": "F\nA\nB\n"},
         err="cat: f: input file is output file\n", status=255, name="an input that is the output is refused"),
    case(["sh", "-c", "cat l >> f"], files={"f": "F\n", "l": Link("f")}, expect={"f": "F\n"},
         err="cat: l: input file is output file\n", status=255, name="the output under another name"),
    case(["sh", "-c", "cat - a < f 1<> f"], files={"a": "A\n", "f": "F\n"}, expect={"f": "A\n"},
         err="cat: -: input file is output file\n", status=255, name="standard input that is the output"),
    case(["sh", "-c", "cat f > f"], files={"f": "F\n"}, expect={"f": ""},
         err="cat: f: input file is output file\n", status=255, name="the output emptied by the shell"),
    case(["sh", "-c", "cat a - > /dev/null < /dev/null"], files=AB, status=0,
         name="an output that is not a regular file is never refused"),
])
