import re

from deep_trees import deep_tree
from harness import Dir, case, run


def one_of(*outputs):
    """Standard output equal to one of the texts (the order of a directory's
    entries is the file system's)."""
    wanted = [o.encode() for o in outputs]

    def match(got):
        return None if got in wanted else "%r is none of %r" % (got, wanted)
    return match


def walk_order(*lines):
    """Exactly these lines, in an order where every directory's line comes
    after the lines of everything below it, and the last one last."""
    want = sorted(lines)

    def match(got):
        text = got.decode()
        if not text.endswith("\n"):
            return "%r does not end in a newline" % text
        have = text[:-1].split("\n")
        if sorted(have) != want:
            return "lines %r, expected %r in walk order" % (have, list(lines))
        if have[-1] != lines[-1]:
            return "last line %r, expected %r" % (have[-1], lines[-1])
        paths = [line.split("\t", 1)[1] for line in have]
        for i, p in enumerate(paths):
            for later in paths[i + 1:]:
                if later.startswith(p + "/"):
                    return "%r comes before %r, which lies below it" % (p, later)
        return None
    return match


def same_halves(got):
    """Standard output of two runs, the second the first again."""
    half = len(got) // 2
    if not got or got[:half] != got[half:]:
        return "the two runs differ: %r" % got[-400:]
    return None


def lines_any_order(*lines):
    """These lines, each once, in any order (a directory's order is the file
    system's)."""
    want = sorted(line + "\n" for line in lines)

    def match(got):
        have = sorted(got.decode().splitlines(keepends=True))
        return None if have == want else "lines %r, expected %r in any order" % (have, want)
    return match


# The fixture lives on a tmpfs, where a directory takes no blocks and every
# page of a file 4 KiB: sizes are exact.
TMPFS = "mount -t tmpfs -o size=16m none $ROOT/work/t && cd $ROOT/work/t && "
FIX = TMPFS + ("mkdir -p d/s h x/mnt c p/q && fallocate -l 8k d/f && fallocate -l 1536k d/s/big && "
               "fallocate -l 4k d/s/g && : > d/e && fallocate -l 8k h/a && ln h/a h/b && "
               "fallocate -l 4k x/a && mount -t tmpfs none x/mnt && fallocate -l 8k x/mnt/b && "
               "fallocate -l 4k c/f && ln -s . c/loop && ln -s .. p/q/up && fallocate -l 4k p/q/f && "
               "ln -s d ld && ln -s ../d/f c/tofile")
T = {"t/": Dir()}
LONG = "n" * 200


def du(args, out="", err="", status=0, setup=FIX, cwd="t", **kw):
    # The working directory must stand on the host too, under the tmpfs.
    files = dict(T, **{cwd + "/": Dir()}) if cwd.startswith("t/") else T
    # A busy machine slows the namespace set-up far more than the tool.
    return case(args, out=out, err=err, status=status, files=files, sandbox=True,
                root_setup=setup, cwd=cwd, timeout=120, **kw)


# The sandbox's root on a tmpfs of its own, holding /work/f (4 KiB) and
# /etc/x (8 KiB) beside the tool, library and system folders, which are
# mounts from other file systems that du -x leaves out.
ROOT_ON_TMPFS = (
    "t=$ROOT/../tmpfs-root && mkdir $t && mount -t tmpfs none $t && "
    "for d in bin dev proc lib lib64 usr/lib usr/lib64; do "
    "if [ -L $ROOT/$d ]; then mkdir -p $(dirname $t/$d) && ln -s \"$(readlink $ROOT/$d)\" $t/$d; "
    "elif [ -d $ROOT/$d ]; then mkdir -p $t/$d && mount --rbind $ROOT/$d $t/$d; fi; done && "
    "mkdir $t/work $t/etc && fallocate -l 4k $t/work/f && fallocate -l 8k $t/etc/x && "
    "mount --rbind $t $ROOT")


def root_entries(got):
    """du -a -x / of that root: the files and folders on the tmpfs as /name
    in walk order, the root last as /, nothing from the other mounts (the
    library folders' links and parents may stand beside them, with 0)."""
    lines = got.decode().split("\n")
    if lines[-1] != "" or lines[-2] != "12\t/":
        return "%r does not end with the line of /" % got
    needed = ["4\t/work/f", "4\t/work", "8\t/etc/x", "8\t/etc"]
    missing = [n for n in needed if n not in lines]
    if missing:
        return "%r lacks %r" % (got, missing)
    if lines.index("4\t/work/f") > lines.index("4\t/work") or lines.index("8\t/etc/x") > lines.index("8\t/etc"):
        return "%r: a folder's line before its entries" % got
    for line in lines[:-2]:
        if line in needed:
            continue
        if not re.fullmatch(r"0\t/(usr|lib|lib64|lib32|libx32)", line):
            return "%r: unexpected line %r" % (got, line)
    return None


# Many links to one file: with -l each counts, which makes large totals
# out of a few pages.
def links(size, count):
    return TMPFS + ("mkdir big && fallocate -l %s big/a && cd big && "
                    "python3 -c 'import os\nfor i in range(%d): os.link(\"a\", \"l%%d\" %% i)'"
                    % (size, count - 1))


cases = [
    du("du d", out="1540\td/s\n1548\td\n"),
    du("du -a d", out=walk_order("8\td/f", "1536\td/s/big", "4\td/s/g", "1540\td/s", "0\td/e", "1548\td")),
    du("du", out="1540\t./s\n1548\t.\n", cwd="t/d", name="du with no operand walks ."),
    du("du -", out="1540\t./s\n1548\t.\n", cwd="t/d", name="du - is du"),
    du("du -s d", out="1548\td\n"),
    du("du -s -a d", out=walk_order("8\td/f", "1536\td/s/big", "4\td/s/g", "0\td/e", "1548\td")),
    du("du -S -c d", out="1540\td/s\n8\td\n1548\ttotal\n"),
    du("du -Sc", out="1540\t./s\n8\t.\n1548\ttotal\n", cwd="t/d"),
    du("du -c d h", out="1540\td/s\n1548\td\n8\th\n1556\ttotal\n"),
    du("du -a h", out=one_of("8\th/a\n0\th/b\n8\th\n", "8\th/b\n0\th/a\n8\th\n"),
       name="a file with two links inside one operand is counted once"),
    du("du h/a h/b", out="8\th/a\n8\th/b\n", name="two links as two operands are counted for each"),
    du("du -l -a h", out=one_of("8\th/a\n8\th/b\n16\th\n", "8\th/b\n8\th/a\n16\th\n")),
    du("du d/", out="1540\td/s\n1548\td\n", name="a trailing slash is left out"),
    du("du d/e", out="0\td/e\n", name="an empty file"),
    du("du n", setup=TMPFS + "mkdir -p n/%s/%s/%s && fallocate -l 4k n/%s/f && fallocate -l 4k n/%s/%s/%s/g"
       % ((LONG,) * 7), out="4\tn/{0}/{0}/{0}\n4\tn/{0}/{0}\n8\tn/{0}\n8\tn\n".format(LONG),
       name="each folder's line after deeper paths of many long names"),
    du("du nope d/s", out="1540\td/s\n", err="du: nope: file not found\n", status=1),
    du("du -c nope", out="0\ttotal\n", err="du: nope: file not found\n", status=1),
    du("du -- -x", err="du: -x: file not found\n", status=1),
    du("du -q d", err="du [-a] [-b] [-c] [-D] [-h] [-k] [-L] [-l] [-m] [-S] [-s] [-x] [--] FILE...\n",
       status=1),

    # Units.
    du("du -h d/s/g d/s/big d", out="4.0k\td/s/g\n1.5M\td/s/big\n1.6M\td/s\n1.6M\td\n"),
    du("du -m d/s/g d/s", out="1\td/s/g\n2\td/s\n"),
    du("du -b d/f", out="8192\td/f\n"),
    du("du -hk d/f", out="8\td/f\n", name="the last unit letter wins"),
    du("du -kh d/f", out="8.0k\td/f\n"),
    du("du -s -l -h big", setup=links("4092k", 256), out="1023.0M\tbig\n"),
    du("du -s -l big", setup=links("4092k", 256), out="1047552\tbig\n"),
    du("du -s -l -h big", setup=links("1m", 1024), out="1.0G\tbig\n"),
    du("du -s -l -h big", setup=links("1m", 1025), out="1.1G\tbig\n"),
    du("du -s -l -m big", setup=links("1m", 1025), out="1025\tbig\n"),

    # File systems and links.
    du("du x", out="8\tx/mnt\n12\tx\n"),
    du("du -x x", out="4\tx\n", name="du -x leaves a mounted tree out"),
    du("du -L -a c", out=one_of("4\tc/f\n8\tc/tofile\n12\tc\n", "8\tc/tofile\n4\tc/f\n12\tc\n"),
       name="du -L skips a directory already on its path"),
    du("du -L p", out="4\tp/q\n4\tp\n", name="du -L skips a link back to a parent"),
    du("du -a p", out=walk_order("0\tp/q/up", "4\tp/q/f", "4\tp/q", "4\tp")),
    du("du ld", out="0\tld\n"),
    # A slash after a link goes through it, as the system's look at the
    # path as given does; after a file it is refused.
    du("du ld/", out="1540\tld/s\n1548\tld\n", name="du link/ measures the folder it leads to"),
    du("du -s ld/", out="1548\tld\n"),
    du("du -x lm/", setup=FIX + " && ln -s x/mnt lm", out="8\tlm\n",
       name="du -x link/ keeps to the file system of the folder it leads to"),
    du("du d/f/ d/s", out="1540\td/s\n", err="du: d/f/: a component of the path is not a directory\n", status=1,
       name="du file/ is refused"),
    # -L: a link that can't be followed is said with the system's reason.
    du("du -L -a k", setup=TMPFS + "mkdir k locked && : > locked/f && chmod 700 locked && ln -s ../locked/f k/in && "
       "ln -s loop k/loop && ln -s %s k/long" % ("n" * 300), uid=1000, out="0\tk\n",
       err=lines_any_order("du: k/in: directory search permissions denied", "du: k/loop: too many symbolic links",
                           "du: k/long: name too long"),
       name="du -L says why a link can't be followed"),
    du("du -D ld", out="1540\tld/s\n1548\tld\n"),
    du("du -D c", out="4\tc\n", name="-D follows only the operands"),
    du("du -s -x /", setup=ROOT_ON_TMPFS, cwd=".", out="12\t/\n", name="du / names its line /"),
    du("du -a -x /", setup=ROOT_ON_TMPFS, cwd=".", out=root_entries, name="du -a / names its entries /name"),

    # Directories that can't be read.
    du("du u", setup=TMPFS + "mkdir -p u/locked && : > u/locked/f && chmod 000 u/locked", uid=1000,
       out="0\tu\n", err="du: u/locked: directory search permissions denied\n", status=1,
       name="a directory that can't be opened is reported"),
    du("du u/locked", setup=TMPFS + "mkdir -p u/locked && chmod 000 u/locked", uid=1000,
       err="du: u/locked: directory search permissions denied\n", status=1),
    du("du -a r", setup=TMPFS + "mkdir -p r/in && : > r/in/f && chmod 444 r/in", uid=1000,
       out="0\tr/in\n0\tr\n", err="du: r/in/f: directory search permissions denied\n",
       name="a file that can't be examined below the operand leaves the status"),

    # Sixty levels with few descriptors to spare: the same total as with many.
    case(["sh", "-c", "(ulimit -n 12 && exec du t) && du t"], setup=deep_tree(60), out=same_halves,
         name="du of a tree 60 levels deep under a limit of 12 descriptors"),
    case(["sh", "-c", "exec du -s . > /dev/full"], err="du: write error: no space left on device/quota exceeded\n",
         status=1, name="output that can't be written ends with status 1"),
]
run(cases)
