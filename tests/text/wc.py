import random

from harness import Dir, File, as_user, case, run
from pipe_feed import feed

USAGE = "wc: usage: wc [-cwlL] [filename...]\n"
F = {"f": "a b\n\tc\n", "g": "one two three\nfour\n", "e": ""}
# Past 4 GiB, on a tmpfs of the sandbox's own, where holes cost nothing.


def counts(data):
    """Lines, words, bytes and longest line, by the rules, byte by byte."""
    lines = words = longest = length = 0
    after_space = True
    for c in data:
        space = c == 0x20 or 0x09 <= c <= 0x0D
        words += after_space and not space
        after_space = space
        if c == 0x0A:
            lines += 1
            longest = max(longest, length)
            length = 0
        else:
            length += 1
    return "%d %d %d %d\n" % (lines, words, len(data), longest)


# Bytes of every class next to each other, in runs of every length.
random.seed(11)
MIXED = bytes(random.choice(b" \t\n\v\f\r\x08\x0e\x1f!\x80\x89\x8a\xa0\xff\x00az\x7f") for _ in range(20011))
BIG = "mount -t tmpfs none $ROOT/work && truncate -s 4294967306 $ROOT/work/big"

run([
    case("wc", stdin="a b\nc\n", out="2 3 6\n"),
    case("wc -", stdin="a b\nc\n", out="2 3 6\n", name="a lone - is dropped, so standard input is read"),
    case("wc - f", files=F, stdin="x\n", out="2 3 7 f\n", name="standard input is never read beside a file"),
    case("wc e", files=F, out="0 0 0 e\n"),
    case("wc f", files=F, out="2 3 7 f\n"),
    case("wc -lwcL f", files=F, out="2 3 7 3 f\n"),
    case("wc -Lc f", files=F, out="7 3 f\n", name="fields in their fixed order"),
    case("wc -L", stdin="abc", out="0\n", name="a last line without a newline is not measured"),
    case("wc -ll -w f", files=F, out="2 3 f\n"),
    case("wc f -l", files=F, out="2 f\n", name="an option after an operand"),
    case("wc -- f", files=F, err=USAGE, status=1),
    case("wc -x f", files=F, err=USAGE, status=1),
    case("wc f -lx", files=F, err=USAGE, status=1, name="a bad option is seen before counting"),
    case("wc f g", files=F, out="2 3 7 f\n2 4 19 g\n4 7 26 total\n"),
    case("wc -L f g", files=F, out="3 f\n13 g\n13 total\n", name="the total of -L is the greatest"),
    case("wc f nope", files=F, out="2 3 7 f\n", err="wc: nope: file not found\n", status=1,
         name="an operand that can't be opened adds no total"),
    case("wc nope", err="wc: nope: file not found\n", status=1, name="standard input is not read in its place"),
    case("wc d f", files={"d/": Dir(), "f": "a\n"}, out="0 0 0 d\n1 1 2 f\n1 1 2 total\n",
         err="wc: d: is a directory\n", status=1, name="a read that fails is reported"),
    case(as_user(["wc", "s"]),
         files={"s": File("x\n", 0o000)}, setup="chmod 755 .. .",
         err="wc: s: directory search permissions denied\n", status=1),
    case("wc", stdin=b"a\xa0b a\x00b\n", out="1 2 8\n", name="bytes above 0x7f and NUL join words"),
    case("wc -wL", stdin=b"a\rb\n", out="2 3\n", name="a carriage return splits words and counts for length"),
    case("wc -w", stdin=" " * 4095 + "ab\n", out="1\n", name="a word across two reads counts once"),
    case("wc -lwcL", stdin=MIXED, out=counts(MIXED), name="every class of byte"),
    case("wc -lwcL", stdin=MIXED[1:], out=counts(MIXED[1:]), name="every class of byte, shifted"),
    case(feed([b"ab", b"cd e", b"\nf"], ["wc"]), out="1 3 8\n", name="words across the reads of a pipe"),
    case(feed([b"abc", b"de\n", b"xy\n"], ["wc", "-L"]), out="5\n", name="a line across the reads of a pipe"),
    case("wc -c big", sandbox=True, root_setup=BIG, out="4294967306 big\n", timeout=120,
         name="a byte count past 4 GiB"),
    case(["sh", "-c", "exec wc f >/dev/full"], files=F,
         err="wc: write error: no space left on device/quota exceeded\n", status=1),
    case(["sh", "-c", "exec wc f g >/dev/full"], files=F,
         err="wc: write error: no space left on device/quota exceeded\n", status=1, name="output that fails ends the run"),
])
