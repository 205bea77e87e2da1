import os
import sys

from deep_trees import deep_tree
from harness import Dir, Fifo, File, Link, MISSING, case, run

USAGE = "rm: usage: rm [-vfir] [-] filename [filename...]\n"

# Answers that arrive one read at a time: each message of a SOCK_SEQPACKET
# socket is one read of rm's.
ANSWERS = """
import os, socket, sys
ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
for answer in sys.argv[1].split(","):
    ours.send(answer.encode())
ours.close()
os.dup2(theirs.fileno(), 0)
os.execvp("rm", ["rm"] + sys.argv[2:])
"""


def failed_only(paths, last):
    """err: EBUSY's line for each of paths, in the order the directory
    lists them, whichever that is, and then last."""
    def check(got):
        lines = got.decode().splitlines(keepends=True)
        want = ["rm: %s: device or resource busy\n" % p for p in paths]
        if sorted(lines[:-1]) != sorted(want) or lines[-1:] != [last]:
            return "got %r" % got
        return None
    return check


def answered(answers, *args):
    return [sys.executable, "-c", ANSWERS, answers] + list(args)


def static_build():
    """True when the tools link no host libraries into the sandbox."""
    bindir = sys.argv[sys.argv.index("--bin") + 1]
    with open(os.path.join(bindir, "rm"), "rb") as f:
        data = f.read()
    return b"/ld-linux" not in data


# rm -ri t, answered yes to every question; at the question for the file at
# the bottom of t/d/.../d (argv[1] levels), that directory is first moved out
# of the tree, to ./moved.  rm's standard error is passed on.
MOVE_AWAY = """
import os, socket, subprocess, sys
deep = "t" + "/d" * int(sys.argv[1])
ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
p = subprocess.Popen(["rm", "-ri", "t"], stdin=theirs, stderr=subprocess.PIPE)
theirs.close()
held = b""
while True:
    chunk = os.read(p.stderr.fileno(), 65536)
    if not chunk:
        break
    held += chunk
    while b"? " in held:
        question, _, held = held.partition(b"? ")
        sys.stderr.buffer.write(question + b"? ")
        if question.endswith(b'/f"'):
            os.rename(deep, "moved")
        ours.send(b"y")
sys.stderr.buffer.write(held)
sys.exit(p.wait())
"""



def deep_paths(levels):
    """The paths of t's tree, top first: t, t/d, ..., and the file at the bottom."""
    dirs = ["t" + "/d" * i for i in range(levels + 1)]
    return dirs, dirs[-1] + "/f"


DIRS_40, FILE_40 = deep_paths(40)

# Runs as user 1000 in a work directory of theirs.
AS_USER = dict(sandbox=True, uid=1000, root_setup="chown -R 1000:1000 $ROOT/work")

cases = [
    # Usage: no operand (status 0), a bad option (status 1, nothing removed).
    case("rm", err=USAGE),
    case("rm -f"),
    case("rm -x a", files={"a": ""}, err=USAGE, status=1, expect={"a": ""}),
    case("rm --all a", files={"a": ""}, err=USAGE, status=1, expect={"a": ""}),
    case("rm a -fq", files={"a": ""}, err=USAGE, status=1, expect={"a": ""}),
    # Options stand anywhere until "-" or "--"; long ones don't end them.
    case("rm a -r d", files={"a": "", "d/x/y": ""}, expect={"a": MISSING, "d": MISSING}),
    case("rm -- -f", files={"-f": ""}, expect={"-f": MISSING}),
    case("rm - -f -r", files={"-f": "", "-r": ""}, expect={"-f": MISSING, "-r": MISSING}),
    case("rm --recursive -v d", files={"d/x": ""}, err='deleting "d"\ndeleting "d/x"\n',
         expect={"d": MISSING}),
    case("rm --force gone --interactive", stdin="n", err=""),
    # Missing files.
    case("rm gone", err="rm: gone: file not found\n", status=1),
    case("rm -f gone a", files={"a": ""}, expect={"a": MISSING}),
    case("rm -v gone", err='deleting "gone"\nrm: gone: file not found\n', status=1),
    # Directories need -r; links are removed, never followed.
    case("rm d", files={"d/x": ""}, err="rm: d: is a directory\n", status=1, expect={"d/x": ""}),
    case("rm -R d", files={"d/x/y": "", "d/z": ""}, expect={"d": MISSING}),
    case("rm -r l", files={"d/x": "", "l": Link("d")}, expect={"l": MISSING, "d/x": ""}),
    case("rm -r d", files={"d/l": Link("../keep"), "keep/x": ""},
         expect={"d": MISSING, "keep/x": ""}),
    # With a trailing slash the name leads through the link: the folder it
    # leads to is not emptied, and the link stays too.
    case("rm -r l/ m//", files={"d/x": "", "l": Link("d"), "m": Link("d")}, status=1,
         err="rm: l/: link to a directory, not followed\n"
             "rm: m//: link to a directory, not followed\n",
         expect={"l": Link("d"), "m": Link("d"), "d/x": ""}),
    case("rm -r d/", files={"d/x/y": ""}, expect={"d": MISSING}, name="rm -r of a directory with a slash"),
    case("rm -r f/ p/ g", files={"f": "x", "p": Fifo(), "g": ""}, status=1,
         err="rm: f/: a component of the path is not a directory\n"
             "rm: p/: a component of the path is not a directory\n",
         expect={"f": "x", "p": Fifo(), "g": MISSING}, name="a file named with a slash stays"),
    case("rm -f f/", files={"f": "x"}, status=1, err="rm: f/: a component of the path is not a directory\n",
         expect={"f": "x"}, name="rm -f of a file named with a slash"),
    # "." and "..", trailing slashes too, and the root directory are refused.
    case("rm . d/..", files={"d/": Dir()}, err="rm: cannot remove `.' or `..'\n" * 2,
         expect={"d": Dir()}),
    case("rm -r ./ d/../ d/.// d", files={"d/x": ""},
         err="rm: cannot remove `.' or `..'\n" * 3, expect={"d": MISSING}),
    case("rm -rf d/..", files={"d/x": ""}, err="rm: cannot remove `.' or `..'\n",
         expect={"d/x": ""}),
    case("rm /", err="rm: /: cannot remove the root directory\n", status=1),
    case("rm -f // /", err="rm: //: cannot remove the root directory\n"
                           "rm: /: cannot remove the root directory\n", status=1),
    # Questions: write-protected files, and every removal with -i.
    case("rm f", files={"f": File("x", 0o444)}, expect={"f": MISSING},
         name="rm as root asks nothing"),
    case("rm -i a", files={"a": ""}, stdin="y\n", err='rm: remove "a"? ', expect={"a": MISSING}),
    case("rm -i a", files={"a": ""}, stdin="yes", err='rm: remove "a"? ', expect={"a": MISSING}),
    case("rm -i a", files={"a": ""}, stdin="n\n", err='rm: remove "a"? ', expect={"a": ""}),
    case("rm -fi a", files={"a": ""}, expect={"a": MISSING}),
    case("rm f", files={"f": File("x", 0o444)}, stdin="y\n",
         err='rm: remove write-protected file "f"? ', expect={"f": MISSING}, **AS_USER),
    case("rm f", files={"f": File("x", 0o444)}, stdin="Y\n",
         err='rm: remove write-protected file "f"? ', expect={"f": "x"}, **AS_USER),
    case("rm f", files={"f": File("x", 0o444)}, err='rm: remove write-protected file "f"? ',
         expect={"f": "x"}, name="rm: end of input keeps the file", **AS_USER),
    case("rm -f f", files={"f": File("x", 0o444)}, expect={"f": MISSING}, **AS_USER),
    case("rm g", files={"g": File("x", 0o464)}, expect={"g": MISSING},
         name="rm: the group's write bit", **AS_USER),
    case("rm g", files={"g": File("x", 0o464)}, stdin="n", sandbox=True, uid=1000,
         root_setup="chown -R 1000:1000 $ROOT/work && chgrp 0 $ROOT/work/g",
         err='rm: remove write-protected file "g"? ', expect={"g": "x"},
         name="rm: another group's write bit does not count"),
    case("rm g", files={"g": File("x", 0o446)}, expect={"g": MISSING},
         name="rm: the others' write bit", **AS_USER),
    case("rm -r d", files={"d/a": File("x", 0o444), "d/s/b": File("y", 0o400)}, expect={"d": MISSING},
         name="rm -r as root asks nothing inside a tree"),
    case("rm -r d", files={"d/a": File("x", 0o444), "d/b": ""}, stdin="n",
         err='rm: remove write-protected file "d/a"? rm: d: directory is not empty\n', status=1,
         expect={"d/a": "x", "d/b": MISSING}, name="rm -r asks for a write-protected file in a tree",
         **AS_USER),
    case(answered("y,n", "-ri", "d"), files={"d/a": ""}, name="rm -ri d, yes for d, no for d/a",
         err='rm: remove "d"? rm: remove "d/a"? rm: d: directory is not empty\n', status=1,
         expect={"d/a": ""}),
    case(answered("y,y", "-ri", "d"), files={"d/a": ""}, name="rm -ri d, yes for both",
         err='rm: remove "d"? rm: remove "d/a"? ', expect={"d": MISSING}),
    case(answered("n", "-ri", "d"), files={"d/a": ""}, name="rm -ri d, no for d",
         err='rm: remove "d"? ',
         expect={"d/a": ""}),
    # Trees deeper than a path can name: each file is reached from its
    # directory, and the messages still name the whole path.
    case(["sh", "-c", "ulimit -n 64 && exec rm -r t"], setup=deep_tree(3000), expect={"t": MISSING},
         name="rm -r of a tree 3000 levels deep, with a few descriptors"),
    case(["sh", "-c", "ulimit -n 12 && exec rm -r t"], setup=deep_tree(60), expect={"t": MISSING},
         name="rm -r of a tree 60 levels deep under a limit of 12 descriptors"),
    # A walk that takes a call per level runs out of a 1 MiB stack long before this.
    case(["sh", "-c", "ulimit -s 1024 && exec rm -r t"], setup=deep_tree(4000), expect={"t": MISSING},
         name="rm -r of a tree 4000 levels deep, with a small stack"),
    case("rm -rv t", setup=deep_tree(40), expect={"t": MISSING},
         err="".join('deleting "%s"\n' % p for p in DIRS_40 + [FILE_40]),
         name="rm -rv of a tree 40 levels deep"),
    case(answered(",".join(["y"] * 41 + ["n"]), "-ri", "t"), setup=deep_tree(40),
         err="".join('rm: remove "%s"? ' % p for p in DIRS_40 + [FILE_40])
             + "".join("rm: %s: directory is not empty\n" % p for p in reversed(DIRS_40)),
         status=1, expect={FILE_40: ""}, name="rm -ri of a deep tree, no for the file at its bottom"),
    case(answered(",".join(["y"] * 36 + ["n"]), "-ri", "t"), setup=deep_tree(40),
         err="".join('rm: remove "%s"? ' % p for p in DIRS_40[:37])
             + "".join("rm: %s: directory is not empty\n" % p for p in reversed(DIRS_40[:36])),
         status=1, expect={FILE_40: "", DIRS_40[35]: Dir()},
         name="rm -ri of a deep tree, no for a directory deep in it"),
    case([sys.executable, "-c", MOVE_AWAY, "40"], setup=deep_tree(40),
         err="".join('rm: remove "%s"? ' % p for p in DIRS_40 + [FILE_40])
             + "rm: %s: changed while being removed\n" % DIRS_40[40],
         status=1, expect={"moved": Dir(), "moved/f": MISSING, "t": MISSING},
         name="a directory moved out of the tree meanwhile is left, and said so; the rest goes"),
    # Many files of one directory: each one's failure is said for that file,
    # the others go.  The two that can't go are mount points.
    case("rm -r d", files=dict({"d/f%02d" % i: "" for i in range(20)}, x=""), sandbox=True,
         root_setup="for f in f03 f11; do mount --bind $ROOT/work/x $ROOT/work/d/$f; done",
         err=failed_only(["d/f03", "d/f11"], "rm: d: directory is not empty\n"), status=1,
         expect=dict({"d/f%02d" % i: MISSING for i in range(20) if i not in (3, 11)},
                     **{"d/f03": "", "d/f11": ""}),
         name="a directory of many files, two of which can't go"),
    case("rm l/", files={"d/f": "", "l": Link("d")}, err="rm: l/: a component of the path is not a directory\n",
         status=1, expect={"l": Link("d"), "d/f": ""}, name="rm of a link to a folder with a slash, without -r"),
    # -f quiets only a missing file.
    case("rm -rf d", files={"d/x": ""}, sandbox=True, uid=1000,
         root_setup="chown 1000:1000 $ROOT/work",
         err="rm: d/x: permission denied\nrm: d: directory is not empty\n", status=1,
         expect={"d/x": ""}, name="rm -rf of a tree the user may not change"),
    case("rm -f d/x", files={"d/x": "", "d/": Dir(0o700)}, sandbox=True, uid=1000,
         err="rm: d/x: permission denied\n", status=1, expect={"d/x": ""},
         name="rm -f of a file the user may not look at"),
]

if static_build():
    # With no host library folder bound into the sandbox, a broken refusal
    # could only reach the fixture root: /dev and /proc are covered.
    cases.append(case("rm -rf //", sandbox=True, files={"keep": "x"},
                      root_setup="mount -t tmpfs none $ROOT/dev && mount -t tmpfs none $ROOT/proc",
                      err="rm: //: cannot remove the root directory\n", status=1,
                      expect={"keep": "x"}, name="rm -rf of the root directory"))

run(cases)
