import errno
import fcntl
import os
import re
import struct
import subprocess
import sys
import termios
import time

ME = os.path.abspath(__file__)


def on_terminal(argv):
    """Runs a command with standard output on a pseudo-terminal of the given
    width (no output processing, so the bytes arrive as written), copies what
    it wrote to our standard output and exits with its status."""
    cols = int(argv[0])
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen(argv[1:], stdout=slave)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                break
            raise
        if not data:
            break
        chunks.append(data)
    status = proc.wait()
    sys.stdout.buffer.write(b"".join(chunks))
    sys.exit(status if status >= 0 else 128 - status)


if len(sys.argv) > 1 and sys.argv[1] == "--on-terminal":
    on_terminal(sys.argv[2:])

from deep_trees import deep_tree
from harness import Dir, Fifo, File, Link, case, run  # noqa: E402
import zone_files  # noqa: E402


def tty(cols, args, **kw):
    """A case whose standard output is a terminal of cols columns."""
    argv = args.split() if isinstance(args, str) else list(args)
    kw.setdefault("name", "tty%d: %s" % (cols, " ".join(argv)))
    return case([sys.executable, ME, "--on-terminal", str(cols)] + argv, **kw)


# Sandbox preparation: the work directory moved onto a tmpfs, where block
# counts, directory sizes and times are the same on every machine.
TMPFS = ('keep=$(mktemp -d) && cp -a "$ROOT/work/." "$keep/" && '
         'mount -t tmpfs -o mode=755 none "$ROOT/work" && cp -a "$keep/." "$ROOT/work/" && rm -rf "$keep"')


def stamp(t, *paths):
    """Shell: set the access and modification times of paths (no link followed)."""
    return " && ".join('touch -h -d @%d "$ROOT/work/%s"' % (t, p) for p in paths)


def prep(*steps):
    return " && ".join([TMPFS] + list(steps))


T0 = 1234567890  # 2009-02-13 23:31:30 UTC
OLD = "Feb 13  2009 "
UTC = {"TZ": "UTC0"}
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def recent_date(t):
    g = time.gmtime(t)
    return "%s %2d %02d:%02d " % (MONTHS[g.tm_mon - 1], g.tm_mday, g.tm_hour, g.tm_min)


START = int(time.time())
RECENT = START - 3600
FUTURE = START + 400 * 86400

PASSWD = ("root:x:0:0:root:/:/bin/sh\n"
          "shell:x:2000:2000::/:/bin/sh\n"
          "sixfields:x:3000:3000::/\n"
          "first:x:2001:2001::/:/bin/sh\n"
          "second:x:2001:2001::/:/bin/sh\n"
          "longusername:x:1001:1001::/:/bin/sh\n")
GROUP = ("root:x:0:\n"
         "shell:x:2000:\n"
         "longgroupname:x:1001:\n"
         "fivefields:x:3000::\n")
IDS = {"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP}


def ids(extra=None):
    files = dict(IDS)
    files.update(extra or {})
    return files


def long_case(args, files, out, steps=(), env=UTC, **kw):
    """A long-format case in the sandbox, with the fixture user and group
    files, the work directory on a tmpfs and the given preparation steps."""
    return case(args, files=ids(files), out=out, sandbox=True, env=env,
                root_setup=prep(*steps), **kw)


def same_halves(got):
    """The output of a command run twice around a line "--": both halves equal
    and not empty."""
    first, sep, second = got.partition(b"--\n")
    if not sep or not first:
        return "no two halves in %r" % got[:200]
    return None if first == second else "%r differs from %r" % (first[:300], second[:300])


def inode_line(got):
    """The inode from stat, then the ls -lin line: the inode right-aligned in
    seven positions and a blank, then the rest of the line."""
    lines = got.split(b"\n")
    if len(lines) != 3:
        return "unexpected output %r" % got
    want = b"%7d " % int(lines[0]) + b"-rw-r--r--    1 0        0               0 " + OLD.encode() + b"f"
    return None if lines[1] == want else "got %r, expected %r" % (lines[1], want)


def columns_model(names, width):
    """The column layout: the fewest rows whose lines stay shorter than the
    terminal; names fill the columns top to bottom; every column but the last
    is padded to its widest name and two blanks."""
    n = len(names)
    if n == 0:
        return ""
    if n == 1:
        return names[0] + "\n"
    rows = n
    for r in range(1, n):
        cols = [names[i:i + r] for i in range(0, n, r)]
        widths = [max(len(x) for x in c) for c in cols]
        if sum(w + 2 for w in widths[:-1]) + widths[-1] < width:
            rows = r
            break
    cols = [names[i:i + rows] for i in range(0, n, rows)]
    widths = [max(len(x) for x in c) for c in cols]
    out = []
    for r in range(rows):
        line = ""
        for k, c in enumerate(cols):
            if r < len(c):
                line += c[r]
                if k + 1 < len(cols):
                    line += " " * (widths[k] + 2 - len(c[r]))
        out.append(line + "\n")
    return "".join(out)


# Names of many widths in an order of their own, for the layout model.
MIXED = sorted("n%s" % ("x" * ((i * 7919) % 23)) + "%03d" % i for i in range(300))
BIG = ["f%05d" % i for i in range(100000)]
BIG_ROWS = "".join("  ".join(BIG[r + 10000 * k] for k in range(10)) + "\n" for r in range(10000))

N30 = ["%s%s" % (c, c * 29) for c in "abcde"]
ESC = "\033["

# b's change time a second past a's, its modification time older.
CTIME_AFTER_A = ("touch -m -d @1000000000 a; until touch -m -d @900000000 b &&"
                 " [ \"$(stat -c %Z b)\" -gt \"$(stat -c %Z a)\" ]; do sleep 0.05; done")

# Names that would drive a terminal, and what a terminal shows of them:
# '?' for each control byte and each byte that is not part of UTF-8 of a
# printable character.
SHOWN = [
    (b"a\x1b[2Jb", b"a?[2Jb"),
    (b"t\x1b]0;x\x07", b"t?]0;x?"),
    (b"del\x7f", b"del?"),
    (b"nl\nx", b"nl?x"),
    (b"tab\tx", b"tab?x"),
    (b"csi\x9b", b"csi?"),
    (b"c1\xc2\x9b", b"c1??"),
    (b"caf\xc3\xa9", b"caf\xc3\xa9"),
    (b"\xe6\x97\xa5", b"\xe6\x97\xa5"),
    (b"\xf0\x9f\x98\x80", b"\xf0\x9f\x98\x80"),
    (b"over\xc0\xaf", b"over??"),
    (b"sur\xed\xa0\x80", b"sur???"),
    (b"big\xf4\x90\x80\x80", b"big????"),
    (b"cut\xe2\x82", b"cut??"),
]
SHOWN_FILES = {os.fsdecode(raw): "" for raw, _ in SHOWN}
ESC_DIR = os.fsdecode(b"s\x1b[2J")

# ls -R t with its standard output in a pipe of two pages, one of them
# full: once ls has read t and queued t/sub, its listing of t fills the
# pipe and ls waits there, before it goes into t/sub; then uid 1000, who
# owns t and u, puts a link to the root-only folder secret (argv[1]
# "link") or the folder u/other ("folder") in the place of t/sub, and the
# pipe is read.  ls's standard error and status are passed on.
SWAP_QUEUED = """
import array, fcntl, os, subprocess, sys, termios, time
swaps = {"link": "os.symlink('../secret', 't/sub')", "folder": "os.rename('u/other', 't/sub')"}
r, w = os.pipe()
room = fcntl.fcntl(w, 1031, 2 * os.sysconf("SC_PAGE_SIZE"))  # F_SETPIPE_SZ
ahead = b"x" * (room // 2)
os.write(w, ahead)
p = subprocess.Popen(["ls", "-R", "t"], stdout=w)
os.close(w)
held = array.array("i", [0])
while held[0] < room:
    time.sleep(0.001)
    fcntl.ioctl(r, termios.FIONREAD, held)
subprocess.run(["setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", sys.executable, "-c",
                "import os; os.rename('t/sub', 't/away'); " + swaps[sys.argv[1]]], check=True)
got = b"".join(iter(lambda: os.read(r, 65536), b""))
sys.stdout.buffer.write(got[len(ahead):])
sys.exit(p.wait())
"""
# Names enough that ls's listing of t fills its buffer and the pipe's free
# page many times over, whatever the page size.
LONG_NAMES = ["n%03d" % i + "x" * 116 for i in range(700)]
QUEUED = {**{"t/" + n: "" for n in LONG_NAMES}, "t/sub/own": "", "u/other/planted": "", "secret/hidden": ""}
QUEUED_SETUP = "chown -R 1000 t u && chmod 700 secret"
QUEUED_OUT = "".join(n + "\n" for n in LONG_NAMES) + "sub\n\nt/sub:\n"

# ls -R t, then a model of it: breadth first, the subdirectories of each
# directory in the order its listing gives them, each directory's names
# sorted under its header and total, but the first's.
MODEL_R = """
import os, stat, sys
queue, out = [sys.argv[1]], []
while queue:
    d = queue.pop(0)
    names = os.listdir(d)
    status = {n: os.lstat(os.path.join(d, n)) for n in names}
    if out:
        out.append("\\n%s:\\ntotal %d\\n" % (d, sum(s.st_blocks for s in status.values())))
    out.append("".join(n + "\\n" for n in sorted(names)))
    queue += [d + "/" + n for n in names if stat.S_ISDIR(status[n].st_mode)]
sys.stdout.write("".join(out))
"""
# Twenty levels of names of 250 bytes below t: paths of up to 5022 bytes.
DEEP_NAME = "d" * 250
DEEP_SETUP = (TMPFS + " && mkdir \"$ROOT/work/t\" && python3 -c 'import os, sys\n"
              "at = os.open(sys.argv[1], os.O_RDONLY)\n"
              "for _ in range(20):\n"
              "    os.mkdir(sys.argv[2], dir_fd=at)\n"
              "    at = os.open(sys.argv[2], os.O_RDONLY, dir_fd=at)' \"$ROOT/work/t\" " + DEEP_NAME)
DEEP_OUT = DEEP_NAME + "\n" + "".join("\nt/%s:\ntotal 0\n" % "/".join([DEEP_NAME] * k) + (DEEP_NAME + "\n") * (k < 20)
                                     for k in range(1, 21))
# Twenty folders of twenty of fifty: 420 folders whose subfolders wait
# at the same time, and 20,420 in all.
WIDE_TREE = ("python3 -c 'import os; [os.makedirs(\"t/a%d/b%d/c%d\" % (i, j, k)) "
             "for i in range(20) for j in range(20) for k in range(50)]'")

cases = [
    # Operands and option words.
    case("ls", out="a\nb\n", files={"a": "", "b": ""}, name="no operand lists the current directory"),
    case("ls -", out="a\nb\n", files={"a": "", "b": ""}, name="a lone - names no file"),
    case("ls --", err="ls: invalid option: -\n", status=1, files={"a": ""}),
    case("ls a -q", err="ls: invalid option: q\n", status=1, files={"a": ""}),
    case("ls -1bgo a", out="a\n", files={"a": ""}, name="-b -g -o accepted"),
    case("ls d -1", out="x\ny\n", files={"d/x": "", "d/y": ""}, name="an option after the operands"),
    case("ls f d", out="f\n\nd:\ntotal 0\nx\n", files={"f": "", "d/x": ""}),
    case("ls d e", out="d:\ntotal 0\nx\n\ne:\ntotal 0\n", files={"d/x": "", "e/": Dir()},
         name="two directories: headers and totals, the empty one too"),
    case("ls d f e", out="total 0\nf\n\nd:\ntotal 0\nx\n\ne:\ntotal 0\n",
         files={"f": "", "d/x": "", "e/": Dir()}, name="file operands get a total line beside two directories"),
    case("ls missing a", out="a\n", err="ls: missing: file not found\n", status=255, files={"a": ""}),
    case("ls a missing d", out="a\n\nd:\ntotal 0\nx\n", err="ls: missing: file not found\n", status=255,
         files={"a": "", "d/x": ""}),
    case("ls f/", err="ls: f/: unknown error\n", status=255, files={"f": ""}),
    case(["ls", ""], err="ls: : file not found\n", status=255, name="an empty operand"),
    case("ls d d", out="x\n", files={"d/x": ""}, name="a directory is listed once"),
    case("ls -d d d", out="d\nd\n", files={"d/x": ""}),
    case("ls -d", out=".\n", files={"a": ""}),
    case("ls", out="a\n", files={".p": "", "a": ""}, name="dot names hidden"),
    case("ls -a", out=".\n..\n.p\na\n", files={".p": "", "a": ""}),
    case("ls -A", out=".p\na\n", files={".p": "", "a": ""}),
    case("ls -aA", out=".p\na\n", files={".p": "", "a": ""}),
    case("ls -L broken", err="ls: broken: file not found\n", status=255, files={"broken": Link("nowhere")}),
    case("ls -L d", out="x\n", files={"d/broken": Link("nowhere"), "d/x": ""},
         name="-L leaves a dangling link out of a directory"),
    case("ls -C a b", out="a\nb\n", files={"a": "", "b": ""}, name="-C without a terminal"),
    case("ls -x a b", out="a\nb\n", files={"a": "", "b": ""}, name="-x without a terminal"),
    case("ls d", out="x\n", files={"d/x": ""}, env={"LS_COLORS": "fi=01;31"},
         name="no colours without a terminal"),
    case("ls -m d", err="display mode not supported yet.\n", status=1, files={"d/x": ""}),
    case("ls -m e", out="", files={"e/": Dir()}, name="-m with nothing to print"),
    case("ls -m a", err="display mode not supported yet.\n", status=1, files={"a": ""}),
    case("ls -1x a", out="a\n", files={"a": ""}, name="the last display letter wins"),
    case(["sh", "-c", "ls a >/dev/full"], err="ls: write error: no space left on device/quota exceeded\n", status=1, files={"a": ""},
         name="output that can't be written fails"),

    # The walk, on a tmpfs so that the totals are the same everywhere.
    case("ls . sub", out=".:\ntotal 0\nf\nsub\n\nsub:\ntotal 0\ny\n", files={"f": "", "sub/y": ""},
         sandbox=True, root_setup=TMPFS, name="a subdirectory also named as operand"),
    case("ls -R p q", out=("p:\ntotal 0\np1\n\nq:\ntotal 0\nq1\n\np/p1:\ntotal 0\np2\n\n"
                           "q/q1:\ntotal 0\nz\n\np/p1/p2:\ntotal 0\nf\n"),
         files={"p/p1/p2/f": "", "q/q1/z": ""}, sandbox=True, root_setup=TMPFS, name="-R breadth first"),
    case("ls -R t", out="a\nb\n\nt/b:\ntotal 0\n", files={"t/a": "", "t/b/": Dir()},
         sandbox=True, root_setup=TMPFS, name="-R: no header for the first directory only"),
    case("ls -aR d", out=".\n..\ns\n\nd/s:\ntotal 0\n.\n..\n", files={"d/s/": Dir()},
         sandbox=True, root_setup=TMPFS, name="-aR shows . and .. but does not enter them"),
    case("ls -LR d", out="s\n\nd/s:\ntotal 0\nup\n", files={"d/s/up": Link("..")},
         sandbox=True, root_setup=TMPFS, name="-LR: a link back up is shown, not listed again"),
    case("ls -dR d", out="d\n\nd:\ntotal 0\nx\n", files={"d/x": ""}),
    case("ls -dR .", out=".\n", files={"x": ""}),
    case("ls -R /work/d", out="s\n\n/work/d/s:\ntotal 0\nx\n", files={"d/s/x": ""},
         sandbox=True, root_setup=TMPFS, name="-R of an absolute path"),
    case(["sh", "-c", "ls -f d; echo --; python3 -c 'import os; print(*os.listdir(\"d\"), sep=chr(10))'"],
         out=same_halves, setup="mkdir d && for n in z y x w v u t s r q p o n m; do : > d/$n; done",
         name="-f keeps the order of the directory"),
    case("ls -f b a c", out="b\na\nc\n", files={"a": "", "b": "", "c": ""}),
    case(["sh", "-c", "mkdir gone && cd gone && rmdir ../gone && exec ls -a"], out="",
         name="the current directory removed: an empty listing"),
    case([sys.executable, "-c", SWAP_QUEUED, "link"], out=QUEUED_OUT, files=QUEUED, setup=QUEUED_SETUP,
         err="ls: t/sub: changed while being listed\n", status=1,
         name="-R: a queued folder swapped for a link to a root-only folder is not entered"),
    case([sys.executable, "-c", SWAP_QUEUED, "folder"], out=QUEUED_OUT, files=QUEUED, setup=QUEUED_SETUP,
         err="ls: t/sub: changed while being listed\n", status=1,
         name="-R: a queued folder swapped for another folder is not entered"),
    *[case(["sh", "-c", "ulimit -n %d && ls -R t && echo -- && python3 -c '%s' t" % (limit, MODEL_R)],
           out=same_halves, setup=WIDE_TREE, timeout=120,
           name="-R of 20,420 folders with at most %d descriptors" % limit) for limit in (64, 20, 6)],
    case(["sh", "-c", "(ulimit -n 12 && exec ls -R t) && echo -- && ls -R t"], out=same_halves, setup=deep_tree(60),
         name="-R of a tree 60 levels deep under a limit of 12 descriptors"),
    case("ls -R t", out=DEEP_OUT, sandbox=True, root_setup=DEEP_SETUP,
         name="-R below paths longer than the system's longest"),

    # Sorting.
    case("ls -S", out="big\nmid\na\nb\n", files={"a": "x", "b": "x", "mid": "xx", "big": "xxx"}),
    case("ls -Sr", out="b\na\nmid\nbig\n", files={"a": "x", "b": "x", "mid": "xx", "big": "xxx"}),
    case("ls -t", out="new\nb\nc\nold\n", files={"new": "", "b": "", "c": "", "old": ""},
         setup="touch -d @2000 new; touch -d @1000 b c; touch -d @10 old", name="-t newest first, ties by name"),
    case("ls -tr", out="old\nc\nb\nnew\n", files={"new": "", "b": "", "c": "", "old": ""},
         setup="touch -d @2000 new; touch -d @1000 b c; touch -d @10 old"),
    case("ls -t a b", out="b\na\n", files={"a": "", "b": ""}, setup="touch -d @100 a; touch -d @3000000000 b",
         name="-t compares the whole seconds"),
    case("ls -t a b", out="a\nb\n", files={"a": "", "b": ""}, setup="touch -d @-100 b; touch -d @100 a",
         name="-t with a time before 1970"),
    case("ls -tS a b", out="b\na\n", files={"a": "", "b": "xx"}, setup="touch -d @3000 a; touch -d @100 b",
         name="the last sort letter wins"),
    case("ls -u", out="b\na\n", files={"a": "", "b": ""},
         setup="touch -a -d @700000000 b; touch -a -d @600000000 a; touch -m -d @100 b; touch -m -d @200 a",
         name="-u sorts by access time"),
    case("ls -t", out="a\nb\n", files={"a": "", "b": ""},
         setup="touch -a -d @700000000 b; touch -a -d @600000000 a; touch -m -d @100 b; touch -m -d @200 a",
         name="the same files by modification time"),
    # The change time can't be set: b is touched until its change time is a
    # second past a's.
    case("ls -c", out="b\na\n", files={"a": "", "b": ""},
         setup=CTIME_AFTER_A, name="-c sorts by change time"),
    case("ls -cr", out="a\nb\n", files={"a": "", "b": ""},
         setup=CTIME_AFTER_A),

    # Type suffixes.
    case("ls -F", out="d/\nexe*\nfifo|\nlink@\nplain\nsock=\n",
         files={"d/": Dir(), "exe": File("", 0o755), "fifo": Fifo(), "link": Link("plain"), "plain": ""},
         setup="python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('sock')\""),
    case("ls -p", out="d/\nexe\nfifo|\nlink@\nplain\n",
         files={"d/": Dir(), "exe": File("", 0o755), "fifo": Fifo(), "link": Link("plain"), "plain": ""}),
    case("ls -F broken", out="broken@\n", files={"broken": Link("nowhere")}),
    case("ls -LF l", out="l*\n", files={"l": Link("exe"), "exe": File("", 0o700)}, name="-LF: what the link names"),

    # Columns on a terminal.
    tty(80, "ls", out="a  bb  ccc\n", files={"a": "", "bb": "", "ccc": ""}),
    tty(80, "ls", out="%s  %s\n%s  %s\n%s  \n" % (N30[0], N30[3], N30[1], N30[4], N30[2]),
        files={n: "" for n in N30}, name="five names of 30 in 80 columns"),
    tty(10, "ls", out="aaaa\nbbbb\n", files={"aaaa": "", "bbbb": ""}, name="a line of exactly the width does not fit"),
    tty(11, "ls", out="aaaa  bbbb\n", files={"aaaa": "", "bbbb": ""}),
    tty(0, "ls", out="a\nb\n", files={"a": "", "b": ""}, name="a terminal of width 0"),
    tty(5, "ls", out="longname\nx\n", files={"longname": "", "x": ""}, name="a name wider than the terminal"),
    tty(80, "ls -1", out="a\nb\n", files={"a": "", "b": ""}),
    tty(80, "ls -F", out="d/  x\n", files={"d/": Dir(), "x": ""}),
    tty(60, "ls", out=columns_model(MIXED, 60), files={n: "" for n in MIXED}, name="names of many widths"),
    tty(80, "ls -x a b", err="display mode not supported yet.\n", status=1, files={"a": "", "b": ""}),
    tty(80, "ls -x e", out="", files={"e/": Dir()}, name="-x on a terminal with nothing to print"),
    tty(80, "ls d e", out="d:\ntotal 0\nx  y\n\ne:\ntotal 0\n", files={"d/x": "", "d/y": "", "e/": Dir()}),
    tty(80, "ls", out=BIG_ROWS, setup="seq -f f%05g 0 99999 | xargs touch", timeout=120,
        name="100000 names in columns"),

    # Names that would drive a terminal.
    tty(80, "ls -1", out=b"".join(shown + b"\n" for _, shown in sorted(SHOWN)), files=SHOWN_FILES,
        name="a terminal shows names as text"),
    case("ls -1", out=b"".join(raw + b"\n" for raw, _ in sorted(SHOWN)), files=SHOWN_FILES,
         name="a pipe gets names byte for byte"),
    tty(9, "ls", out="a?[2J  b\n", files={os.fsdecode(b"a\x1b[2J"): "", "b": ""},
        name="a byte shown as ? takes one column"),
    tty(80, "ls -R d", out="%s\n\nd/%s:\ntotal 0\nx\n" % ("s?[2J", "s?[2J"), files={"d/" + ESC_DIR + "/x": ""},
        name="a header shows the path as text"),
    tty(80, "ls -ln", out="lrwxrwxrwx    1 0        0               5 " + OLD + "l?[2J -> x?[2J\n",
        files={"l\x1b[2J": Link("x\x1b[2J")}, env=UTC, setup="touch -h -d @%d l*" % T0,
        name="a link's name and text shown as text"),
    case("ls -R d", out="%s\n\nd/%s:\n" % (ESC_DIR, ESC_DIR), files={"d/" + ESC_DIR + "/": Dir(0)},
         tty=[2], tty_out="ls: d/s?[2J: directory search permissions denied\n", status=1, sandbox=True, uid=1000,
         name="a message on a terminal shows the path as text"),

    # Colours on a terminal.
    tty(80, "ls", out=ESC + "01;34md" + ESC + "0m  f\n", files={"d/": Dir(), "f": ""},
        env={"LS_COLORS": "di=01;34:ex=01;32"}, name="di before ex"),
    tty(80, "ls", out=ESC + "01;32md" + ESC + "0m  f\n", files={"d/": Dir(), "f": ""},
        env={"LS_COLORS": "ex=01;32:di=01;34"}, name="ex before di"),
    tty(80, "ls", out="c  " + ESC + "01;31mmain.c" + ESC + "0m  main.h\n",
        files={"c": "", "main.c": "", "main.h": ""}, env={"LS_COLORS": "*.c=01;31"}, name="a name pattern"),
    tty(80, "ls", out=ESC + "01;32me" + ESC + "0m  " + ESC + "00;37mf" + ESC + "0m\n",
        files={"e": File("", 0o755), "f": ""}, env={"LS_COLORS": "fi=00;37:ex=01;32"},
        name="fi is the fallback of regular files"),
    tty(80, "ls -F", out=ESC + "01;34md" + ESC + "0m/  x\n", files={"d/": Dir(), "x": ""},
        env={"LS_COLORS": "di=01;34"}, name="the suffix after the reset"),
    tty(80, "ls", out=ESC + "1ma" + ESC + "0m  " + ESC + "1mbb" + ESC + "0m  " + ESC + "1mccc" + ESC + "0m\n",
        files={"a": "", "bb": "", "ccc": ""}, env={"LS_COLORS": "*=1"}, name="widths ignore colour sequences"),
    tty(80, "ls", out="d  f\n", files={"d/": Dir(), "f": ""}, env={"LS_COLORS": "dx=01;34:xx=1"},
        name="d without i and unknown letters colour nothing"),
    tty(80, "ls", out=ESC + "m" + "d" + ESC + "0m\n", files={"d/": Dir()}, env={"LS_COLORS": "di"},
        name="an item that ends before its value"),

    # The long format, in the sandbox with fixture user and group files.
    long_case("ls -l f", {"f": File("abcd", 0o644)}, "-rw-r--r--    1 root     root            4 " + OLD + "f\n",
              [stamp(T0, "f")]),
    long_case("ls -l f", {"f": File("x" * 1234, 0o644)},
              "-rw-r--r--    1 root     root         1234 " + recent_date(RECENT) + "f\n",
              [stamp(RECENT, "f")], name="a recent file shows the time of day"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 root     root            0 Feb 14  2009 f\n",
              [stamp(T0, "f")], env={"TZ": "JST-9"}, name="dates in local time"),
    # UTC 22:30 of 2025-01-15 and of 2025-03-09, the first day of the
    # default summer time, which a summer time without rules follows.
    long_case("ls -l a b", {"a": "", "b": ""}, "-rw-r--r--    1 root     root            0 Jan 15  2025 a\n"
              "-rw-r--r--    1 root     root            0 Mar 10  2025 b\n",
              [stamp(1736980200, "a"), stamp(1741559400, "b")], env={"TZ": "CET-1CEST"},
              name="a summer time without rules"),
    long_case("ls -l f", {"f": ""}, re.compile(r"-rw-r--r--    1 root     root            0 "
                                                  r"[A-Z][a-z][a-z] [ 1-3]\d \d\d:\d\d f\n"),
              ['touch -d @$(( $(date +%s) - 15768000 + 20 )) "$ROOT/work/f"'], name="just within six months"),
    long_case("ls -l f", {"f": ""}, re.compile(r"-rw-r--r--    1 root     root            0 "
                                                  r"[A-Z][a-z][a-z] [ 1-3]\d  \d{4} f\n"),
              ['touch -d @$(( $(date +%s) - 15768001 )) "$ROOT/work/f"'], name="one second older"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 root     root            0 %s  %d f\n" % (
        time.strftime("%b %e", time.gmtime(FUTURE)), time.gmtime(FUTURE).tm_year),
              [stamp(FUTURE, "f")], name="a future file shows the year"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 root     root            0 4611686018427387904 f\n",
              ["python3 -c 'import os,sys; os.utime(sys.argv[1], (2**62, 2**62))' \"$ROOT/work/f\""],
              name="a time localtime can't convert"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 root     root            0 -4611686018427387904 f\n",
              ["python3 -c 'import os,sys; os.utime(sys.argv[1], (-2**62, -2**62))' \"$ROOT/work/f\""],
              name="a time long before any year"),
    long_case("ls -l a b c d", {"a": File("", 0o4755), "b": File("", 0o2644), "c": File("", 0o1777),
                                "d": File("", 0o1776)},
              ("-rwsr-xr-x    1 root     root            0 " + OLD + "a\n"
               "-rw-r-Sr--    1 root     root            0 " + OLD + "b\n"
               "-rwxrwxrwt    1 root     root            0 " + OLD + "c\n"
               "-rwxrwxrwT    1 root     root            0 " + OLD + "d\n"),
              ['chmod 4755 "$ROOT/work/a" && chmod 2644 "$ROOT/work/b" && chmod 1777 "$ROOT/work/c" && '
               'chmod 1776 "$ROOT/work/d"', stamp(T0, "a", "b", "c", "d")], name="special mode bits"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 longusername longgroupname        0 " + OLD + "f\n",
              ['chown 1001:1001 "$ROOT/work/f"', stamp(T0, "f")], name="long names get one blank"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 shell    shell           0 " + OLD + "f\n",
              ['chown 2000:2000 "$ROOT/work/f"', stamp(T0, "f")]),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 first    2001            0 " + OLD + "f\n",
              ['chown 2001:2001 "$ROOT/work/f"', stamp(T0, "f")], name="the first line of an id wins"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 3000     3000            0 " + OLD + "f\n",
              ['chown 3000:3000 "$ROOT/work/f"', stamp(T0, "f")], name="lines with the wrong field count"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    1 4242     4343            0 " + OLD + "f\n",
              ['chown 4242:4343 "$ROOT/work/f"', stamp(T0, "f")], name="ids missing from the files"),
    long_case("ls -ln f", {"f": ""}, "-rw-r--r--    1 123456789 2000            0 " + OLD + "f\n",
              ['chown 123456789:2000 "$ROOT/work/f"', stamp(T0, "f")], name="-n shows numbers"),
    case("ls -l f", files={"f": ""}, out="-rw-r--r--    1 0        0               0 " + OLD + "f\n",
         sandbox=True, env=UTC, root_setup=prep(stamp(T0, "f")), name="no user and group files"),
    long_case("ls -l a b", {"a": "", "b": ""},
              ("-rw-r--r--    1 shell    root            0 " + OLD + "a\n"
               "-rw-r--r--    1 shell    root            0 " + OLD + "b\n"),
              ['chown 2000:0 "$ROOT/work/a" "$ROOT/work/b"', stamp(T0, "a", "b")],
              name="names for several entries"),
    long_case("ls -l null", {}, "crw-r--r--    1 root     root       1,   3 " + OLD + "null\n",
              ['mknod -m 644 "$ROOT/work/null" c 1 3', stamp(T0, "null")], name="a device's numbers"),
    long_case("ls -l sda", {}, "brw-r-----    1 root     shell      8, 257 " + OLD + "sda\n",
              ['mknod -m 640 "$ROOT/work/sda" b 8 257 && chgrp 2000 "$ROOT/work/sda"', stamp(T0, "sda")]),
    long_case("ls -l la ld broken", {"a": "", "d/": Dir(), "la": Link("a"), "ld": Link("d"),
                                     "broken": Link("nowhere")},
              ("lrwxrwxrwx    1 root     root            7 " + OLD + "broken -> nowhere\n"
               "lrwxrwxrwx    1 root     root            1 " + OLD + "la -> a\n"
               "lrwxrwxrwx    1 root     root            1 " + OLD + "ld -> d\n"),
              [stamp(T0, "la", "ld", "broken")], name="link targets"),
    long_case("ls -lF la ld broken p", {"a": File("", 0o755), "d/": Dir(), "la": Link("a"), "ld": Link("d"),
                                        "broken": Link("nowhere"), "p": Fifo()},
              ("lrwxrwxrwx    1 root     root            7 " + OLD + "broken -> nowhere\n"
               "lrwxrwxrwx    1 root     root            1 " + OLD + "la -> a*\n"
               "lrwxrwxrwx    1 root     root            1 " + OLD + "ld -> d/\n"
               "prw-r--r--    1 root     root            0 " + OLD + "p|\n"),
              ['chmod 644 "$ROOT/work/p"', stamp(T0, "la", "ld", "broken", "p")], name="-lF marks what links name"),
    long_case("ls -lL la", {"a": "abc", "la": Link("a")},
              "-rw-r--r--    1 root     root            3 " + OLD + "la\n",
              [stamp(T0, "a")], name="-lL shows what the link names"),
    long_case("ls -l d", {"d/x": "", "d/y": File("", 0o600)},
              ("-rw-r--r--    1 root     root            0 " + OLD + "x\n"
               "-rw-------    1 root     root            0 " + OLD + "y\n"),
              [stamp(T0, "d/x", "d/y")], name="the entries of one directory, no total"),
    long_case("ls -ls d e", {"d/big": "", "d/none": "", "e/": Dir()},
              ("d:\ntotal 16\n"
               "  16 -rw-r--r--    1 root     root         5000 " + OLD + "big\n"
               "   0 -rw-r--r--    1 root     root            0 " + OLD + "none\n"
               "\ne:\ntotal 0\n"),
              ['head -c 5000 /dev/zero > "$ROOT/work/d/big"', stamp(T0, "d/big", "d/none")],
              name="-s blocks and the totals"),
    long_case("ls -lh a b c d e f g", {k: "" for k in "abcdefg"},
              ("-rw-r--r--    1 root     root         1023 " + OLD + "a\n"
               "-rw-r--r--    1 root     root         1.0k " + OLD + "b\n"
               "-rw-r--r--    1 root     root         1.5k " + OLD + "c\n"
               "-rw-r--r--    1 root     root         1.0M " + OLD + "d\n"
               "-rw-r--r--    1 root     root         1.0G " + OLD + "e\n"
               "-rw-r--r--    1 root     root      1028.0k " + OLD + "f\n"
               "-rw-r--r--    1 root     root      2048.0G " + OLD + "g\n"),
              ['cd "$ROOT/work" && truncate -s 1023 a && truncate -s 1024 b && truncate -s 1536 c && '
               'truncate -s 1048576 d && truncate -s 1073741824 e && truncate -s 1048575 f && '
               'truncate -s 2199023255552 g', stamp(T0, *"abcdefg")], name="-h sizes"),
    long_case("ls -lH a b c d e f", {k: "" for k in "abcdef"},
              ("-rw-r--r--    1 root     root         1000 " + OLD + "a\n"
               "-rw-r--r--    1 root     root         1.0k " + OLD + "b\n"
               "-rw-r--r--    1 root     root         1.5M " + OLD + "c\n"
               "-rw-r--r--    1 root     root         2.5G " + OLD + "d\n"
               "-rw-r--r--    1 root     root         1.0G " + OLD + "e\n"
               "-rw-r--r--    1 root     root      1000.0M " + OLD + "f\n"),
              ['cd "$ROOT/work" && truncate -s 1000 a && truncate -s 1001 b && truncate -s 1500000 c && '
               'truncate -s 2500000000 d && truncate -s 1000000001 e && truncate -s 1000000000 f',
               stamp(T0, *"abcdef")], name="-H sizes"),
    long_case("ls -lhH a", {"a": ""}, "-rw-r--r--    1 root     root         1.5M " + OLD + "a\n",
              ['truncate -s 1500000 "$ROOT/work/a"', stamp(T0, "a")], name="-H wins over -h"),
    long_case("ls -lc f", {"f": ""}, re.compile(r"-rw-r--r--    1 root     root            0 "
                                                   r"[A-Z][a-z][a-z] [ 1-3]\d \d\d:\d\d f\n"),
              [stamp(T0, "f")], name="-lc shows the change time"),
    long_case("ls -lct f", {"f": ""}, "-rw-r--r--    1 root     root            0 " + OLD + "f\n",
              [stamp(T0, "f")], name="-lct shows the modification time"),
    long_case("ls -lu f", {"f": ""}, "-rw-r--r--    1 root     root            0 Jan  5  1970 f\n",
              ['touch -a -d @400000 "$ROOT/work/f"', 'touch -m -d @%d "$ROOT/work/f"' % T0],
              name="-lu shows the access time"),
    long_case("ls -lS a b", {"a": "", "b": "xy"},
              ("-rw-r--r--    1 root     root            2 Jan  1  1970 b\n"
               "-rw-r--r--    1 root     root            0 " + OLD + "a\n"),
              [stamp(T0, "a"), stamp(0, "b")], name="-lS shows the modification time"),
    long_case("ls -l f", {"f": ""}, "-rw-r--r--    2 root     root            0 " + OLD + "f\n",
              ['ln "$ROOT/work/f" "$ROOT/work/g"', stamp(T0, "f")], name="the link count"),
    case(["sh", "-c", "stat -c %i f; ls -lin f"], out=inode_line, files={"f": ""},
         setup="touch -d @%d f" % T0, env=UTC, name="-i shows the inode"),
    tty(80, "ls -lnF broken ld", out=("lrwxrwxrwx    1 0        0               7 " + OLD + ESC + "01;36mbroken" +
                                     ESC + "0m -> " + ESC + "01;31mnowhere" + ESC + "0m\n"
                                     "lrwxrwxrwx    1 0        0               1 " + OLD + ESC + "01;36mld" +
                                     ESC + "0m -> " + ESC + "01;34md" + ESC + "0m/\n"),
        files={"broken": Link("nowhere"), "ld": Link("d"), "d/": Dir()},
        env={"LS_COLORS": "ln=01;36:or=01;31:di=01;34", "TZ": "UTC0"},
        setup="touch -h -d @%d broken ld" % T0, name="colours of links and their targets"),

    # Directories that can't be read or entered, and the starting directory.
    case("ls a b", out="a:\ntotal 0\nx\n\nb:\ntotal 0\ny\n", files={"a/x": "", "b/y": ""}, sandbox=True, uid=1000,
         root_setup='chmod 711 "$ROOT/work"', name="a starting directory that can't be read"),
    case("ls -R a", out="s\n\na/s:\ntotal 0\nx\n", files={"a/s/x": ""}, sandbox=True, uid=1000,
         root_setup='%s && chmod 711 "$ROOT/work"' % TMPFS, name="-R from a starting directory that can't be read"),
    case("ls /work/d", err="ls: .: directory search permissions denied\n", status=1, files={"d/x": "", "in/": Dir()},
         cwd="in", sandbox=True, uid=1000, root_setup='chmod 600 "$ROOT/work/in"',
         name="a starting directory that can't be searched is not left"),
    case("ls noread b", out="noread:\n\nb:\ntotal 0\ny\n", err="ls: noread: directory search permissions denied\n",
         status=1, files={"noread/x": "", "b/y": ""}, sandbox=True, uid=1000,
         root_setup='chmod 311 "$ROOT/work/noread"', name="a directory that can be entered but not read"),
    case("ls nosearch b", out="nosearch:\n\nb:\ntotal 0\ny\n", err="ls: nosearch: directory search permissions denied\n",
         status=1, files={"nosearch/x": "", "b/y": ""}, sandbox=True, uid=1000,
         root_setup='chmod 644 "$ROOT/work/nosearch"', name="a directory that can't be entered"),
    case("ls missing nosearch", out="",
         err="ls: missing: file not found\nls: nosearch: directory search permissions denied\n", status=1,
         files={"nosearch/x": ""}, sandbox=True, uid=1000, root_setup='chmod 644 "$ROOT/work/nosearch"',
         name="the last failure gives the status"),

    # Zones that the C libraries read apart: a zone file that does not hold
    # together is UTC; names longer than musl keeps still get the default
    # rules; a footer without rules is read with them for every time, in
    # whatever order the times come (22:30 UTC on the last day of October
    # 2020 is summer time by the default rules).
    long_case("ls -l f", {"f": "", "zone": zone_files.BROKEN[0][1]}, "-rw-r--r--    1 root     root            0 "
              + OLD + "f\n", [stamp(T0, "f")], env={"TZ": "/work/zone"}, name="a zone file that does not hold together"),
    long_case("ls -l a b", {"a": "", "b": ""}, "-rw-r--r--    1 root     root            0 Jan 15  2025 a\n"
              "-rw-r--r--    1 root     root            0 Mar 10  2025 b\n",
              [stamp(1736980200, "a"), stamp(1741559400, "b")], env={"TZ": "A" * 150 + "-1" + "B" * 150},
              name="a summer time without rules and names of 150 letters"),
    *[long_case(args, {"b": "", "d": "", "zone": zone_files.SUMMER_WITHOUT_RULES}, out,
                [stamp(zone_files.utc(2040, 1, 15, 12), "b"), stamp(zone_files.utc(2020, 10, 31, 22, 30), "d")],
                env={"TZ": "/work/zone"}, name="%s under a zone file whose footer has no rules" % args)
      for args, out in [("ls -l b d", "-rw-r--r--    1 root     root            0 Jan 15  2040 b\n"
                                      "-rw-r--r--    1 root     root            0 Nov  1  2020 d\n"),
                        ("ls -lr b d", "-rw-r--r--    1 root     root            0 Nov  1  2020 d\n"
                                       "-rw-r--r--    1 root     root            0 Jan 15  2040 b\n")]],
]
run(cases)
