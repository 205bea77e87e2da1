import random

from harness import Dir, case, run
from pipe_feed import feed


def runs(data, least, fmt=None):
    """The output by the rules: position by position, a run starts where
    `least` printable bytes follow; the byte that ends it starts nothing."""
    out = []
    printable = [0x20 <= c <= 0x7E for c in data]
    i = 0
    while i <= len(data) - least:
        if all(printable[i:i + least]):
            end = i
            while end < len(data) and printable[end]:
                end += 1
            if fmt:
                out.append(("%" + fmt) % i + " ")
            out.append(data[i:end].decode() + "\n")
            i = end + 1
        else:
            i += 1
    return "".join(out).encode()


random.seed(7)
MIXED = bytes(random.choice(b"ab ~\x7f\x1f\x00\t\n\x80\xa0\xff") for _ in range(30000))

USAGE = "strings: usage: strings [-a][-t format][-n number][file ...]\n"
F = {"four": "abcd", "tail": b"\x01\x02abcd", "three": "abc", "mixed": b"hello\x01wor\x02world\n\x00ab",
     "pos255": b"\x00" * 255 + b"abcd", "pos8": b"\x00" * 8 + b"abcd\x00", "tab": "abcd\tefgh\n",
     "e": "", "big": b"\x00" * 1000000 + b"abcd"}
MANY = {"f%d" % i: "run%d\x00" % i for i in range(100)}

run([
    case("strings four", files=F, out="abcd\n"),
    case("strings tail", files=F, out="abcd\n", name="a run that ends the input"),
    case("strings three", files=F, out=""),
    case("strings -n 3 three", files=F, out="abc\n"),
    case("strings mixed", files=F, out="hello\nworld\n"),
    case("strings e", files=F),
    case("strings tab", files=F, out="abcd\nefgh\n", name="a tab ends a run"),
    case("strings -t x pos255", files=F, out="     ff abcd\n"),
    case("strings -t d four", files=F, out="      0 abcd\n"),
    case("strings -t o pos8", files=F, out="     10 abcd\n"),
    case("strings -t d big", files=F, out="1000000 abcd\n", name="seven digits and no blank"),
    case("strings -t5 x pos255", files=F, out="     ff abcd\n", name="the value is always the next word"),
    case("strings -a -t dec -n 5 mixed", files=F, out="      0 hello\n     10 world\n"),
    case("strings -n ' +5x' mixed", files=F, out="hello\nworld\n", name="the minimum read as strtol reads it"),
    case("strings four three tail", files=F, out="abcd\nabcd\n"),
    case("strings four nope tail", files=F, out="abcd\n", err="unable to open file `nope'\n", status=1),
    case("strings -n 2 m", files={"m": MIXED}, out=runs(MIXED, 2), name="every class of byte"),
    case("strings -t x -n 3 m", files={"m": MIXED[5:]}, out=runs(MIXED[5:], 3, "7x")),
    case("strings -n 1", stdin=MIXED, out=runs(MIXED, 1), name="every class of byte through a pipe"),
    case("strings", stdin=b"hello\x01wor\x02world", out="hello\nworld\n", name="standard input as a pipe"),
    case("strings -t d", stdin=b"\x00\x00abcd\x01xyzw", out="      2 abcd\n      7 xyzw\n"),
    case(feed([b"\x00\x00ab", b"cd\x01", b"xy", b"z\x00q"], ["strings", "-t", "d", "-n", "3"]),
         out="      2 abcd\n      7 xyz\n", name="runs across the reads of a pipe"),
    case(feed([b"ab", b"c\x00"], ["strings"]), out="", name="a short run across two reads"),
    case("strings", stdin="a" * 100000 + "\x00bcde", out="a" * 100000 + "\nbcde\n"),
    case("strings -n 70000", stdin="a" * 100000 + "\x00" + "b" * 60000, out="a" * 100000 + "\n",
         name="a minimum longer than a read"),
    case(["sh", "-c", "printf 'hello\\001world' > p & exec strings p"], setup="mkfifo p", out="hello\nworld\n",
         name="a named pipe"),
    case(["sh", "-c", "ulimit -n 64 && exec strings f*"], files=MANY,
         out="".join("run%d\n" % i for i in sorted(range(100), key=lambda i: "f%d" % i)),
         name="every file is closed after its scan"),
    case("strings d four", files={"d/": Dir(), "four": "abcd"}, out="abcd\n",
         err="strings: d: is a directory\n", status=1),
    case("strings -x four", files=F, err=USAGE, status=1),
    case("strings - four", files=F, err=USAGE, status=1),
    case("strings -t", err=USAGE, status=1),
    case("strings -t q four", files=F, err=USAGE, status=1),
    case("strings -n", err=USAGE, status=1),
    case("strings -n 0 four", files=F, err=USAGE, status=1, name="a minimum below 1"),
    case("strings -n -3 four", files=F, err=USAGE, status=1),
    case("strings -n x four", files=F, err=USAGE, status=1),
    case(["sh", "-c", "exec strings four >/dev/full"], files=F,
         err="strings: write error: no space left on device/quota exceeded\n", status=1),
])
