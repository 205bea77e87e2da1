import os
import sys

from harness import Dir, case, run
from pipe_feed import feed

USAGE = "cmp: usage: cmp [-ls] file1 file2\n"
LONG = bytes(i * 13 % 256 for i in range(150))
TEXT = ("line %d\n" * 500 % tuple(range(500))).encode()
ALTERED = TEXT[:2999] + b"#" + TEXT[3000:]
F = {"a": "a\nb\nX\n", "b": "a\nb\nY\n", "same": "a\nb\nX\n", "e1": "", "e2": "",
     "short": LONG[:100], "long": LONG, "l1": b"xxxxAxx\x00", "l2": b"yxxxBxx\xff"}


def on_qemu(bindir):
    """True when the tools are aarch64 programs on another processor."""
    with open(os.path.join(bindir, "cmp"), "rb") as f:
        aarch64 = f.read(20)[18] == 0xB7  # the ELF header's machine
    return aarch64 and os.uname().machine != "aarch64"


# Two files that differ only past 4 GiB, on a tmpfs of the sandbox's own.
BIG = ("mount -t tmpfs none $ROOT/work && cd $ROOT/work && truncate -s 4294967306 x y && "
       "printf A | dd of=x bs=1 seek=4294967300 conv=notrunc 2>/dev/null && "
       "printf B | dd of=y bs=1 seek=4294967300 conv=notrunc 2>/dev/null")

cases = [
    case("cmp a same", files=F),
    case("cmp e1 e2", files=F),
    case("cmp short long", files=F, err="cmp: EOF on short\n", status=1),
    case("cmp long short", files=F, err="cmp: EOF on short\n", status=1),
    case("cmp a b", files=F, out="a b differ: char 5, line 3\n", status=1),
    case("cmp -l l1 l2", files=F, out="     1 170 171\n     5 101 102\n     8   0 377\n", status=1),
    case("cmp -l a same", files=F),
    case("cmp -l short long", files={"short": "ab", "long": "xbc"}, out="     1 141 170\n",
         err="cmp: EOF on short\n", status=1, name="differences listed before the end of the shorter"),
    case("cmp -ls a b", files=F, out="a b differ: char 5, line 3\n", status=1, name="-ls is no option"),
    case("cmp -x -- a b", files=F, out="a b differ: char 5, line 3\n", status=1),
    case("cmp -s a b", files=F, status=1),
    case("cmp -s short long", files=F, status=1),
    case("cmp -s -l l1 l2", files=F, status=1),
    case("cmp -s a same", files=F),
    case("cmp - b", files=F, stdin="a\nb\nX\n", out="- b differ: char 5, line 3\n", status=1),
    case("cmp a -", files=F, stdin="a\nb\nX\n"),
    case("cmp -l - a", files=F, stdin="a\n", err="cmp: EOF on -\n", status=1),
    case("cmp a b c", files=F, out="a b differ: char 5, line 3\n", status=1, name="operands after two are ignored"),
    case("cmp -s nope a", files=F, err="unable to open file nope", status=1),
    case("cmp a nope", files=F, err="unable to open file nope", status=1),
    case("cmp x y", err="unable to open file x", status=1, name="the first that failed is named"),
    case("cmp a", files=F, err=USAGE, status=1, name="one operand is no answer"),
    case("cmp", err=USAGE, status=1),
    case("cmp -l a", files=F, err=USAGE, status=1),
    case("cmp d a", files={"d/": Dir(), "a": "a"}, err="cmp: d: is a directory\n", status=1),
    case("cmp -s a d", files={"d/": Dir(), "a": "a"}, err="cmp: d: is a directory\n", status=1,
         name="a read that fails is never equal"),
    case(feed([TEXT[i:i + 7] for i in range(0, len(TEXT), 7)], ["cmp", "-", "t"]), files={"t": TEXT},
         name="reads of unequal sizes"),
    case(feed([TEXT[i:i + 7] for i in range(0, len(TEXT), 7)], ["cmp", "t", "-"]), files={"t": ALTERED},
         out="t - differ: char 3000, line %d\n" % (TEXT[:2999].count(b"\n") + 1), status=1),
    case(["sh", "-c", "exec cmp a b >/dev/full"], files=F,
         err="cmp: write error: no space left on device/quota exceeded\n", status=1, name="an answer that can't be written"),
]
# Reading 4 GiB in 2048-byte blocks takes about ten seconds here and several
# times that under qemu, so the case runs only on the machine's own processor.
if not on_qemu(sys.argv[sys.argv.index("--bin") + 1]):
    cases.append(case("cmp -l x y", sandbox=True, root_setup=BIG, out="4294967301 101 102\n", status=1,
                      timeout=300, name="a byte number past 4 GiB"))
run(cases)
