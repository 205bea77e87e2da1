"""The walking tools as root against another user who swaps names in the
tree while the tool is held in a system call (strace holds each call of a
set; the row swaps when the call whose trace line it names is held, and
lets every call go as soon as it is done with it), and a
walk at any depth.  What a row asserts: nothing outside the tree changed or
was shown: root's folder /work/secret keeps its files, and their names and
contents appear nowhere.
"""

import os
import shlex
import sys

from harness import HOST_SHELL_SETUP, Dir, Fifo, File, Link, case, run
from held_calls import held as held_call, pair

# Root's own folder, which the other user's links lead to.
SECRET = {"secret/marker": File("root's marker\n", 0o600), "secret/": Dir(0o700)}
TO_SECRET = "ln -s /work/secret "


def held(command, calls, where, swaps):
    """A command line: command (a list) under strace, whose trace of calls
    on names and descriptors goes to /trace, each call of calls (a strace
    set) held on its way "in" or "out" until the swap of its pair is done
    or, when it is not the call of the next pair, let go at once; swaps are
    the pairs (pattern of the held call's trace line, what user 1000 does
    then).  Ends with the tool's status, or 90 (never held), 91 (the tool
    went on during the swap), 92 (the swap failed), 93 (never stopped)."""
    return held_call(command, calls, [pair(pattern, swap) for pattern, swap in swaps], where=where,
                     trace="/trace", options=["-y", "-e", "trace=%file,%desc"])


def not_held(status):
    """status: the row's race took place as planned (whatever the tool ended with)."""
    return "the race did not take place as planned" if status in (90, 91, 92, 93) else None


def keeps(names, contents):
    """A check: root's folder holds just these names, its files their
    contents, and no file the run left under /work (but secret/) holds any
    of those contents."""
    def check(work):
        secret = os.path.join(work, "secret")
        if sorted(os.listdir(secret)) != sorted(names):
            return "root's folder holds %s, not %s" % (sorted(os.listdir(secret)), sorted(names))
        for name, content in zip(names, contents):
            with open(os.path.join(secret, name), "rb") as f:
                if f.read() != content.encode():
                    return "secret/%s was changed" % name
        for top, dirs, files in os.walk(work):
            if os.path.relpath(top, work).split(os.sep)[0] == "secret":
                continue
            for name in files:
                path = os.path.join(top, name)
                if not os.path.islink(path) and os.path.isfile(path):
                    with open(path, "rb") as f:
                        data = f.read()
                    if any(c.encode() in data for c in contents):
                        return "%s holds what root's folder holds" % os.path.relpath(path, work)
        return None
    return check


def shows_nothing_of(*words):
    """out or err: none of root's names or contents (and no word of a race
    that did not take place as planned)."""
    def match(got):
        if b"race: " in got:
            return got[got.index(b"race: "):].split(b"\n")[0].decode(errors="replace")
        shown = [w for w in words if w.encode() in got]
        return "shows %s of root's folder: %r" % (shown, got[:600]) if shown else None
    return match


def race(command, calls, where, swaps, files, names=("marker",), contents=("root's marker\n",),
         root_setup="", root_after=None, name=None):
    """A race row: command (a list) held as held() says, in a fixture of
    files and SECRET, whose tree t (or the folder the row names in
    root_setup) belongs to user 1000."""
    setup = " && ".join(s for s in (HOST_SHELL_SETUP, root_setup) if s)
    hidden = shows_nothing_of("marker", *(c.strip() for c in contents))
    return case(held(command, calls, where, swaps), files=dict(files, **SECRET), sandbox=True,
                root_setup=setup, root_after=root_after, out=hidden, err=hidden, status=not_held,
                check=keeps(list(names), list(contents)), name=name, timeout=120)


# A chain t/d/d/.../d (argv[1] levels of d) with 64 KiB in a file f at its
# bottom, made one level at a time relative to the last so that its depth
# is no limit; what du -s t must say (the 512-byte blocks of each entry
# halved, the odd one dropped, summed) goes to the file argv[2].
CHAIN = r"""
import os, sys
fd, total = os.open(".", os.O_RDONLY), 0
for name in ["t"] + ["d"] * int(sys.argv[1]):
    os.mkdir(name, dir_fd=fd)
    below = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
    total += os.fstat(fd).st_blocks // 2 if name == "d" else 0
    os.close(fd)
    fd = below
f = os.open("f", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
os.write(f, b"x" * 65536)
total += os.fstat(f).st_blocks // 2 + os.fstat(fd).st_blocks // 2
os.close(f)
with open(sys.argv[2], "w") as out:
    out.write(str(total))
"""


def deep_total(limits, levels):
    """A row: du -s of a tree levels deep under these shell limits gives the
    total of every level.  The tree lives on a file system of the row's own,
    gone with its namespace."""
    work = {}

    def prepare(paths):
        work["path"] = paths["work"]

    def total_line(got):
        with open(os.path.join(work["path"], "expected")) as f:
            want = "%s\tt\n" % f.read()
        return None if got == want.encode() else "got %r, expected %r" % (got[:200], want)
    setup = ("mount -t tmpfs none $ROOT/work/m && cd $ROOT/work/m && %s -c %s %d $ROOT/work/expected"
             % (sys.executable, shlex.quote(CHAIN), levels))
    return case(["/usr/bin/sh", "-c", "%s && exec du -s t" % limits], files={"m/": Dir()}, sandbox=True,
                cwd="m", root_setup=HOST_SHELL_SETUP + " && " + setup, prepare=prepare, out=total_line,
                name="du -s of a tree %d deep under %s" % (levels, limits), timeout=120)


TREE_OF_1000 = "chown -R 1000:1000 $ROOT/work/t"
# "?": calls that some machines do not have.
STATUS_CALLS = "newfstatat,statx,?lstat,?stat"
# The trace line of a status call on a name (a pattern).
STATUS_OF = r'^(\d+ +)?(newfstatat|statx|lstat|stat)\(.*"%s"'
STATUS_OF_SUB = STATUS_OF % "(t/)?sub"
SUB_TO_SECRET = "mv /work/t/sub /work/t/old && " + TO_SECRET + "/work/t/sub"

cases = [
    # mv across file systems: once the first file of t/sub has moved, sub
    # becomes a link to root's folder, which holds files of the same names.
    race(["/bin/mv", "t", "other/u"], "?unlink,unlinkat", "out", [(r"^(\d+ +)?unlink(at)?\(", SUB_TO_SECRET)],
         files={"t/sub/a": "a\n", "t/sub/b": "b\n", "other/": Dir(), "secret/a": File("root's a\n", 0o600),
                "secret/b": File("root's b\n", 0o600)},
         names=("a", "b", "marker"), contents=("root's a\n", "root's b\n", "root's marker\n"),
         root_setup="mount -t tmpfs -o size=1m none $ROOT/work/other && " + TREE_OF_1000,
         root_after="cp -a $ROOT/work/other $ROOT/work/other.after",
         name="mv across file systems: a folder swapped for a link after its first file moved"),
    # cp -r into the other user's folder o: before the copy's first link or
    # FIFO is made, the new top folder goes aside and a link to root's
    # folder takes its name.
    race(["/bin/cp", "-r", "src", "o/new"], "?symlink,symlinkat,?mknod,mknodat", "in",
         [(r"^(\d+ +)?(symlink|symlinkat|mknod|mknodat)\(",
           "mv /work/o/new /work/o/away && " + TO_SECRET + "/work/o/new")],
         files={"src/l": Link("x"), "src/p": Fifo(), "o/": Dir()}, root_setup="chown 1000:1000 $ROOT/work/o",
         name="cp -r: the new top folder swapped for a link before its links and FIFOs are made"),
    # rm -r box/d/ with d flipped from a link to a folder after the first
    # look at it and back to a link after the second.
    race(["/bin/rm", "-r", "box/d/"], STATUS_CALLS, "out",
         [(STATUS_OF % "(box/)?d/?", "cd /work/box && mv d d.link && mkdir d"),
          (STATUS_OF % "(box/)?d/?", "cd /work/box && mv d d.dir && mv d.link d")],
         files={"box/d": Link("/work/secret")}, root_setup="chown -hR 1000:1000 $ROOT/work/box",
         name="rm -r d/: d flipped between a link and a folder while rm looks at it"),
    # du -a and ls -R: sub swapped for a link once its status is taken.
    race(["/bin/du", "-a", "t"], STATUS_CALLS, "out", [(STATUS_OF_SUB, SUB_TO_SECRET)],
         files={"t/sub/x": "x\n"}, root_setup=TREE_OF_1000,
         name="du -a: a folder swapped for a link after its status was taken"),
    race(["/bin/ls", "-R", "t"], STATUS_CALLS, "out", [(STATUS_OF_SUB, SUB_TO_SECRET)],
         files={"t/sub/x": "x\n"}, root_setup=TREE_OF_1000,
         name="ls -R: a queued folder swapped for a link"),
    # du at any depth: its levels on the heap, its open folders capped.
    deep_total("ulimit -s 8192 && ulimit -n 1024", 20000),
    deep_total("ulimit -n 40", 100),
]

run(cases)
