from harness import Dir, File, as_user, case, run
from pipe_feed import feed

USAGE = "head: usage: head [-vq] [-c bytes] [-n lines] [filename...]\n"
LINES = "".join("%d\n" % i for i in range(1, 1001))
FIRST = lambda n: "".join("%d\n" % i for i in range(1, n + 1))
DATA = bytes(i * 7 % 251 for i in range(100000))
F = {"f": LINES, "g": "g1\ng2\n"}

run([
    case("head", stdin=LINES, out=FIRST(10)),
    case("head -", stdin=LINES, out=FIRST(10)),
    case("head - -", stdin="a\nb\n", out="a\nb\n", name="the second - finds standard input at its end"),
    case("head - g", files=F, stdin="s\n", out="g1\ng2\ns\n", name="files first, then standard input"),
    case("head -n 0 f", files=F),
    case("head -c 0 f", files=F),
    case("head -n 300 f", files=F, out=FIRST(300)),
    case("head -3 f", files=F, out=FIRST(3)),
    case("head -n 3 f", files=F, out=FIRST(3)),
    case("head -n3 f", files=F, out=FIRST(3)),
    case("head -c 3 f", files=F, out="1\n2"),
    case("head -c3 f", files=F, out="1\n2"),
    case("head -c 1k f", files=F, out=LINES[:1024]),
    case("head -n 1k f", files=F, out=LINES[:1024], name="a unit letter switches to bytes"),
    case("head -c 1b f", files=F, out=LINES[:512]),
    case("head -2m f", files=F, out=LINES),
    case("head -c 5 -20 f", files=F, out=LINES[:20], name="a digit word keeps byte mode"),
    case("head -c 5 -n 20 f", files=F, out=FIRST(20)),
    case("head -v20 f", files=F, out=FIRST(20), err="==> f <==\n"),
    case("head -vc 4 g", files=F, out="g1\ng", err="==> g <==\n"),
    case("head f -n 2", files=F, out=FIRST(2), name="options after operands"),
    case("head -n 2 f g", files=F, out="1\n2\ng1\ng2\n", err="==> f <==\n==> g <==\n"),
    case("head -q -n 2 f g", files=F, out="1\n2\ng1\ng2\n"),
    case("head -v g", files=F, out="g1\ng2\n", err="==> g <==\n"),
    case("head -v -q g", files=F, out="g1\ng2\n"),
    case("head -v", stdin="s\n", out="s\n", err="==> standard input <==\n"),
    case("head -v -n 1 e", files={"e": ""}, err="==> e <==\n", name="a header for an empty input"),
    case("head -n", err=USAGE, status=1),
    case("head -n x f", files=F, err=USAGE, status=1),
    case("head -c", err=USAGE, status=1),
    case("head -cv f", files=F, err=USAGE, status=1),
    case("head -- f", files=F, err=USAGE, status=1),
    case("head -x f", files=F, err=USAGE, status=1),
    case("head -c 5q f", files=F, err=USAGE, status=1),
    case("head f -z", files=F, err=USAGE, status=1, name="a bad option after an operand, before any output"),
    case("head -n 2 nope g", files=F, out="g1\ng2\n",
         err="head: nope: file not found\n==> g <==\n", status=1),
    case("head d g", files={"d/": Dir(), "g": "g1\n"}, out="g1\n",
         err="==> d <==\nhead: d: is a directory\n==> g <==\n", status=1, name="a read that fails is reported"),
    case("head -c 9 d", files={"d/": Dir()}, err="head: d: is a directory\n", status=1),
    case(as_user(["head", "s", "g"]),
         files={"s": File("x\n", 0o000), "g": "g1\n"}, setup="chmod 755 .. .",
         out="g1\n",
         err="head: s: directory search permissions denied\n==> g <==\n", status=1),
    # Counts wider than 32 bits, and counts too large for 64 bits.
    case("head -c 4294967297 g", files=F, out="g1\ng2\n"),
    case("head -n 4294967297 g", files=F, out="g1\ng2\n"),
    case("head -c 18446744073709551617 g", files=F, out="g1\ng2\n", name="a count beyond 64 bits means all"),
    case("head -c 36028797018963968k g", files=F, out="g1\ng2\n", name="a unit beyond 64 bits means all"),
    # A pipe that delivers little at a time is read on.
    case(feed([DATA[i:i + 1000] for i in range(0, 100000, 1000)], ["head", "-c", "50000"]), out=DATA[:50000]),
    case(feed([DATA[i:i + 1000] for i in range(0, 100000, 1000)], ["head", "-c", "100000"]), out=DATA),
    case(feed([b"abc", b"de"], ["head", "-c", "100000"]), out="abcde", name="a short pipe gives all it has"),
    case(feed([b"a\n", b"b\n", b"c\nd\n"], ["head", "-n", "3"]), out="a\nb\nc\n"),
    case(["sh", "-c", "exec head f >/dev/full"], files=F,
         err="head: write error: no space left on device/quota exceeded\n", status=1),
    case(["sh", "-c", "exec head -c 5 f g >/dev/full"], files=F, err="==> f <==\n"
         "head: write error: no space left on device/quota exceeded\n", status=1, name="output that fails ends the run"),
])
