import os
import re
import stat
import sys

from copy_checks import SMALL_FOR_SPARSE, blocks_at_most, shrunk_mid_copy, sparse_copy, sparse_file, sparse_report
from file_checks import (ELSEWHERE, FIFO_SWAPPED, FOREIGN_FILES, FULL, HOLDER, MOUNTED, MOUNTED_AFTER, MOUNT_SWAPPED,
                         VICTIM, attrs, char_device, decoys, held_at_open, holds, holds_with_decoys, not_mtime,
                         planted, save_label, set_label, stopped_mid_write, swapped_when_held, swapped_while_read)
from held_calls import held, pair
from harness import (ANY, HOST_SHELL_SETUP, MISSING, Dir, Fifo, File, Link, all_of, as_user, case, run, same_file,
                     traced, with_umask)
from pipe_feed import feed
from deep_trees import deep_tree

T = 981173106  # a fixed time stamp, in whole seconds
LONG = bytes(range(256)) * 32768  # 8 MiB


def lines_in_any_order(*lines):
    """Standard error of a walk whose directory order is the system's."""
    def match(got):
        want = sorted(l.encode() for l in lines)
        return None if sorted(got.splitlines(keepends=True)) == want else "got %r" % got
    return match


def file_like(path):
    """The content of a file whose status record does not tell its size."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


# A sysfs file gives a page as its size and holds a few bytes: sendfile stops
# short and the copy goes on from where it stopped.
SYSFS = None
for p in ("/sys/class/net/lo/address", "/sys/kernel/mm/transparent_hugepage/enabled",
          "/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum"):
    data = file_like(p)
    if data and os.stat(p).st_size > len(data):
        SYSFS = (p, data)
        break

STAMP = "touch -d @%d.75 " % T
OTHER = "mount -t tmpfs -o size=1m none $ROOT/work/other"
SMALL = "mount -t tmpfs -o size=64k none $ROOT/work/small"
SNAP = "cp -a $ROOT/work/other $ROOT/work/other.after"
# small holds an old t; what it holds afterwards is copied out to small.after.
# bd/t is a file bound over real, as module systems do to single system files.
BOUND = ("printf 'old and longer' > $ROOT/work/real && touch $ROOT/work/bd/t"
         " && mount --bind $ROOT/work/real $ROOT/work/bd/t")
LABEL = "u:object_r:vold_exec:s0"
# d belongs to uid 1000, who swaps names in it; victim is root's own.
RACE = dict(files={"fifo": Fifo(), "victim": File("secret", 0o600), "d/": Dir()},
            setup="chown 1000 d && chown 1234:5678 fifo && chmod 640 fifo", timeout=60)
UNTOUCHED = attrs("victim", mode=0o600, uid=0, gid=0, content=b"secret")
# The host's /usr (strace) inside the fixture root.
HOST_USR = ("mkdir -p $ROOT/usr && mount --rbind /usr $ROOT/usr && for l in lib lib64; do"
            " if [ -L /$l ]; then ln -sfn \"$(readlink /$l)\" $ROOT/$l;"
            " elif [ -d /$l ]; then mkdir -p $ROOT/$l && mount --rbind /$l $ROOT/$l; fi; done")
# other/ becomes uid 1000's, who, while the tool is held, moves other/t to
# other/away and puts a link to ../victim in its place.
OTHER_OF_1000 = "chmod 755 $ROOT/work/other && chown 1000 $ROOT/work/other"
SWAP_T = pair(".", "mv t away && ln -s ../victim t", cwd="/work/other")
# As uid 1000, while the tool is held: the passing name in d swapped the same way.
SWAP_PASSING = pair(".", 'n=$(ls -A d | grep -m1 "^\\.cp-") && mv "d/$n" d/away && ln -s ../victim "d/$n"')


def passing_names_begin(tag):
    """A check that the trace at /trace shows passing names made as
    ".<tag>-", and none of another tool's."""
    def check(work):
        trace = os.path.join(work, "..", "trace")
        if not os.path.exists(trace):
            return "no trace"
        with open(trace) as f:
            made = set(re.findall(r'"\.([a-z]+)-[0-9]+-', f.read()))
        return None if made == {tag} else "passing names begin with %s" % sorted(made)
    return check


def held_in(calls, *args, swaps):
    """The tool (args) held in each of these calls by the host's strace
    until the swap of the pair (of held_calls) whose pattern the held
    call's trace line matches is done; let go at once otherwise."""
    return held(list(args), calls, swaps, options=["-e", "trace=" + calls],
                trace="/trace" if args[0].startswith("/") else "../trace")


def held_in_chown(*args, swaps):
    return held_in("chown,fchown,fchownat,lchown", *args, swaps=swaps)


def held_in_chmod(*args, swaps):
    return held_in("chmod,fchmod,fchmodat", *args, swaps=swaps)


# Names another user puts at the target (see FOREIGN_FILES).
FOREIGN = dict(files=dict(FOREIGN_FILES, src="new"), sandbox=True, timeout=120)
FOREIGN_FS = dict(FOREIGN, files=dict(FOREIGN["files"], **{"other/": Dir()}))
SMALL_OLD = SMALL + " && echo old > $ROOT/work/small/t"
SMALL_SNAP = "cp -a $ROOT/work/small $ROOT/work/small.after"
NOSPACE = "short write: no space left on device/quota exceeded\n"
LONG1 = "/nowhere/" + "/".join(["d" * 200] * 7)     # 1415 bytes
LONG2 = "/nowhere/" + "/".join(["e" * 250] * 15)    # 3774 bytes
BIG = b"0123456789" * 10000

# cp -rv t u for the tree t/d/.../d (argv[1] levels) with its standard error
# in a pipe filled so that the line of the file at the bottom finds no room:
# once all the lines before it are in, cp is held deep in the tree while
# t/d/.../d (argv[2] levels) is moved out, as ./moved, its directory d is
# moved out of that, as ./moved_d, and an empty directory takes its name.
# cp's standard error is passed on.
SWAP_DEEP = """
import array, fcntl, os, subprocess, sys, termios, time
levels, at = int(sys.argv[1]), int(sys.argv[2])
lines = ['"t" => "u"\\n'] + ['"t%s" => "u%s"\\n' % ("/d" * i, "/d" * i) for i in range(1, levels + 1)]
ahead = "".join(lines).encode()
r, w = os.pipe()
room = fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ
os.write(w, b"x" * (room - len(ahead)))
p = subprocess.Popen(["cp", "-rv", "t", "u"], stderr=w)
os.close(w)
held = array.array("i", [0])
while held[0] < room:
    time.sleep(0.001)
    fcntl.ioctl(r, termios.FIONREAD, held)
os.rename("t" + "/d" * at, "moved")
os.rename("moved/d", "moved_d")
os.mkdir("t" + "/d" * at)
got = b""
while True:
    chunk = os.read(r, 65536)
    if not chunk:
        break
    got += chunk
sys.stderr.buffer.write(got[room - len(ahead):])
sys.exit(p.wait())
"""
DEEP_60 = {"t/" + "d/" * 60 + "f": "60"}
DEEP_20 = "".join('"t%s" => "u%s"\n' % ("/d" * i, "/d" * i) for i in range(21))

cases = [
    # The walk-through: cp -p A B, A a regular file, B missing.
    case("cp -p A B", files={"A": File("data\n", 0o640)},
         setup="chown 1234:5678 A && " + STAMP + "A",
         expect={"A": File("data\n", 0o640)},
         check=attrs("B", mode=0o640, uid=1234, gid=5678, mtime=T, atime=T, content=b"data\n"),
         name="walk-through cp -p A B"),
    case(with_umask("027", "cp A B"), files={"A": "data\n"},
         setup="chown 1234:5678 A && chmod 6777 A && " + STAMP + "A",
         check=all_of(attrs("B", mode=0o750, uid=0, gid=0, content=b"data\n"), not_mtime("B", T)),
         name="without -p the mode is masked and the copy is the caller's"),
    # A file at each of 40 levels, with few descriptors to spare.
    case(["sh", "-c", "ulimit -n 60 && exec cp -r t u"],
         files={"t/" + "d/" * i + "f": "%d" % i for i in range(40)},
         expect={"u/" + "d/" * i + "f": "%d" % i for i in range(40)},
         name="cp -r of a tree 40 levels deep, with a file in each"),
    # A descriptor per level, or a call per level, would run out here.
    # Sixty levels with few descriptors to spare, copied and moved.
    case(["sh", "-c", "ulimit -n 12 && exec cp -r t u"], files=DEEP_60,
         expect=dict(DEEP_60, **{"u/" + "d/" * 60 + "f": "60"}),
         name="cp -r of a tree 60 levels deep under a limit of 12 descriptors"),
    case(["/usr/bin/sh", "-c", "ulimit -n 12 && exec mv t other/t"], sandbox=True,
         files=dict(DEEP_60, **{"other/": Dir()}), root_setup=HOST_SHELL_SETUP + " && " + OTHER, root_after=SNAP,
         expect={"t": MISSING, "other.after/t/" + "d/" * 60 + "f": "60"}, timeout=60,
         name="mv across file systems of a tree 60 levels deep under a limit of 12 descriptors"),
    case(["sh", "-c", "ulimit -n 1024 && ulimit -s 256 && exec cp -r t u"], setup=deep_tree(1100),
         expect={"u" + "/d" * 1100 + "/f": ""}, name="cp -r of a tree 1100 levels deep"),
    case([sys.executable, "-c", SWAP_DEEP, "20", "16"], setup=deep_tree(20), status=1,
         err=DEEP_20 + '"t%s/f" => "u%s/f"\n' % ("/d" * 20, "/d" * 20)
             + "cp: t%s: changed while being copied\n" % ("/d" * 16),
         expect={"u" + "/d" * 20 + "/f": "", "moved_d" + "/d" * 3 + "/f": "", "moved": Dir(),
                 "t" + "/d" * 16: Dir(), "u" + "/d" * 16 + "/d/d/d/d": Dir()},
         name="a directory deep in the tree swapped for another meanwhile is not entered, and said so"),
    case(with_umask("027", "cp -r d e"), files={"d/a": File("a", 0o604), "d/b": File("b", 0o755),
                                                 "d/s/c": File("c", 0o4777)},
         check=all_of(attrs("e/a", mode=0o600, content=b"a"), attrs("e/b", mode=0o750, content=b"b"),
                      attrs("e/s/c", mode=0o750, content=b"c")),
         name="cp -r masks the mode of every file in the tree"),
    case("cp -p A B", files={"A": "x"}, setup="chown 1234:5678 A && chmod 6755 A",
         check=attrs("B", mode=0o6755, uid=1234, gid=5678), name="cp -p as root keeps set-id bits"),
    case("cp -rp d e", files={"d/f": File("f", 0o604)}, setup="chmod 751 d && " + STAMP + "d/f d",
         check=all_of(attrs("e", mode=0o751, mtime=T), attrs("e/f", mode=0o604, mtime=T, content=b"f"))),
    case("cp a b -p", files={"a": "x"}, setup=STAMP + "a", check=attrs("b", mtime=T, content=b"x"),
         name="-p after the operands"),

    # The source is opened before the old target goes.
    case("cp typo existing", files={"existing": "keep"}, err="cp: typo: file not found\n",
         status=1, expect={"existing": "keep"}),
    case("cp -f typo existing", files={"existing": "keep"}, err="cp: typo: file not found\n",
         status=1, expect={"existing": "keep"}),
    case("cp src tgt", files={"src": "secret", "tgt": "keep"}, sandbox=True, uid=1000,
         root_setup="chown 1000:1000 $ROOT/work $ROOT/work/tgt && chmod 000 $ROOT/work/src",
         err="cp: src: permission denied\n", status=1, expect={"tgt": "keep", "src": "secret"},
         name="an unreadable source leaves the target"),
    case(as_user(["cp", "-f", "src", "tgt"]),
         files={"src": "secret", "tgt": "keep"},
         setup="chmod o+x .. && chown 1000:1000 . tgt && chmod 000 src",
         err="cp: src: permission denied\n", status=1, expect={"tgt": "keep"},
         name="cp -f of an unreadable source through setpriv leaves the target"),
    case("cp d file", files={"d/f": "x", "file": "keep"}, err="cp: d is a directory.\n",
         expect={"file": "keep"}, name="a directory without -r leaves the target"),
    case("cp -r d file", files={"d/f": "x", "file": "keep"}, status=1,
         err="cp: cannot overwrite non-directory 'file' with directory 'd'!\n",
         expect={"file": "keep", "d/f": "x"}, name="cp -r d onto a file keeps the file"),
    case(with_umask("022", "cp new old"), files={"new": File("new", 0o644), "old": File("old", 0o600)},
         setup="ln old twin", expect={"old": File("new", 0o644), "twin": "new"},
         check=same_file("old", "twin"), name="a target with a second name is written in place: both see the copy"),

    # Data to its end.
    case("cp /proc/version v", sandbox=True, expect={"v": file_like("/proc/version")},
         name="a size of 0 in the status record is not trusted"),
    case(feed([b"abc", b"def"], ["cp", "/dev/stdin", "out"]),
         expect={"out": "abcdef"}, name="a short read from a pipe does not end the copy"),
    case(["sh", "-c", "printf data > fifo & exec cp fifo out"], files={"fifo": Fifo()},
         expect={"out": "data", "fifo": Fifo()}, timeout=60, name="cp reads a FIFO operand"),
    case("cp big copy", files={"big": BIG}, expect={"copy": BIG}),

    # Link texts of any length.
    case("cp link copy", files={"link": Link("nowhere")}, expect={"copy": Link("nowhere")}),
    case("cp a l", files={"a": File("a", 0o640), "l": Link("made")}, status=1,
         err="cp: cannot write through dangling link 'l'!\n", expect={"l": Link("made"), "made": MISSING},
         check=holds(".", "a", "l"), name="cp onto a link that leads nowhere makes nothing"),
    case("cp a d/x", files={"a": "a", "d/x": Link("/elsewhere/new"), "/elsewhere/": Dir()}, sandbox=True,
         status=1, err="cp: cannot write through dangling link 'd/x'!\n", expect={"/elsewhere/new": MISSING},
         check=holds("d", "x"), name="cp onto a link to a new file elsewhere writes nothing"),
    case("mv a other/x", files={"a": "a", "/elsewhere/": Dir(), "other/": Dir()}, sandbox=True,
         root_setup=OTHER + " && ln -s /elsewhere/new $ROOT/work/other/x", root_after=SNAP,
         expect={"/elsewhere/new": MISSING, "other.after/x": "a", "a": MISSING},
         name="mv across file systems onto a link that leads nowhere replaces the link"),
    case("cp link copy", files={"link": Link(LONG1)}, expect={"copy": Link(LONG1)},
         name="a link text over 1024 bytes"),
    case("cp link copy", files={"link": Link(LONG2)}, expect={"copy": Link(LONG2)},
         name="a link text of nearly 4096 bytes"),
    case("cp link copy", files={"link": Link("f"), "f": "data"}, expect={"copy": "data", "link": Link("f")}),
    case("cp -r t u", files={"t/l": Link("../outdir"), "outdir/x": "x", "t/f": "f"},
         expect={"u/l/x": "x", "u/f": "f", "t/l": Link("../outdir")}, name="cp -r follows links"),

    # Nodes are made again, never read.
    case("cp -r t u", files={"t/fifo": Fifo(), "t/f": "f"}, setup="mknod t/null c 1 3",
         expect={"u/fifo": Fifo(), "u/f": "f", "t/fifo": Fifo()}, timeout=60,
         check=attrs("u/null", kind=stat.S_IFCHR, rdev=(1, 3)), name="cp -r makes FIFOs and devices again"),

    # A directory into itself.
    case("cp -r d d/sub", files={"d/f": "x"}, status=1,
         err="cp: d: can't make directory a subdirectory of itself\n", expect={"d/sub": MISSING}),
    case("cp -r d d", files={"d/f": "x"}, status=1,
         err="cp: d: can't make directory a subdirectory of itself\n", expect={"d/d": MISSING}),
    case("cp -r . inside", files={"f": "x"}, status=1,
         err="cp: .: can't make directory a subdirectory of itself\n", expect={"inside": MISSING}),
    case("cp -rv d/ d/sub/new", files={"d/sub/f": "x"}, status=1,
         err="\"d\" => \"d/sub/new\"\ncp: d: can't make directory a subdirectory of itself\n",
         expect={"d/sub/new": MISSING}),

    # A full disk.
    case("cp big small/big", files={"big": BIG, "small/": Dir()}, sandbox=True, root_setup=SMALL, status=1,
         err="cp: short write: no space left on device/quota exceeded\n"),
    case("mv big small/", files={"big": BIG, "small/": Dir()}, sandbox=True, root_setup=SMALL, status=1,
         err="mv: short write: no space left on device/quota exceeded\n", expect={"big": BIG},
         name="mv onto a full disk keeps the source"),
    case("mv t small/", files={"t/big": BIG, "small/": Dir()}, sandbox=True, root_setup=SMALL, status=1,
         err="mv: short write: no space left on device/quota exceeded\nmv: rmdir 't': directory is not empty\n",
         expect={"t/big": BIG}, name="mv of a tree onto a full disk keeps what failed"),

    # ... keeps the old target whole, and leaves no passing name behind.
    *[case(cmd, files={"big": BIG, "small/": Dir()}, sandbox=True, root_setup=SMALL_OLD,
           root_after=SMALL_SNAP, stdin="y\n", out=ANY, status=1, err=cmd[:2] + ": " + NOSPACE,
           expect={"small.after/t": "old\n", "big": BIG}, check=holds("small.after", "t"),
           name="%s onto a full disk keeps the old target" % cmd)
      for cmd in ("cp big small/t", "cp -f big small/t", "cp -i big small/t", "mv big small/t",
                  "mv -f big small/t", "mv -i big small/t", "cp -p big small/t")],
    case("cp big small/", files={"big": BIG, "small/": Dir()}, sandbox=True,
         root_setup=SMALL + " && echo old > $ROOT/work/small/big", root_after=SMALL_SNAP, status=1,
         err="cp: " + NOSPACE, expect={"small.after/big": "old\n"}, check=holds("small.after", "big"),
         name="a full disk keeps the old file in a target directory"),
    # The new file gets its attributes before it takes the old one's place.
    case("cp -p A B", files={"A": File("data\n", 0o640), "B": File("old", 0o600)},
         setup="chown 1234:5678 A && " + STAMP + "A",
         check=all_of(attrs("B", mode=0o640, uid=1234, gid=5678, mtime=T, content=b"data\n"),
                      holds(".", "A", "B")),
         name="cp -p onto an existing file"),
    # Where no new name may be made beside it, a writable target is written in place.
    case("cp a ro/t", files={"a": "new", "ro/t": File("old and longer", 0o666)}, sandbox=True, uid=1000,
         root_setup="chmod 755 $ROOT/work/ro && chown 1000 $ROOT/work/ro/t", expect={"ro/t": "new"},
         check=holds("ro", "t"),
         name="a writable file in a directory the user may not write"),
    case("cp a sticky/t", files={"a": "new", "sticky/t": File("old and longer", 0o666)}, sandbox=True,
         uid=1000, root_setup="chmod 1777 $ROOT/work/sticky && chown 2000:2000 $ROOT/work/sticky/t",
         err="cp: chmod 'sticky/t': permission denied\n", status=1, expect={"sticky/t": "new"}, check=all_of(attrs("sticky/t", uid=2000, gid=2000), holds("sticky", "t")),
         name="another's writable file in a sticky directory"),
    # The target's owner and group stay, and a file the user may not write
    # is not replaced.
    case("cp new app/x.xml", files={"new": "new", "app/x.xml": File("old", 0o660)}, sandbox=True,
         root_setup="chown 1000:1000 $ROOT/work/app/x.xml",
         check=all_of(attrs("app/x.xml", uid=1000, gid=1000, content=b"new"), holds("app", "x.xml")),
         name="root's copy onto an app's file keeps its owner"),
    case("cp src ro", files={"src": "new", "ro": File("old", 0o444)}, sandbox=True, uid=1000,
         root_setup="chown 1000 $ROOT/work $ROOT/work/ro", err="cp: src: permission denied\n", status=1,
         expect={"ro": File("old", 0o444)}, check=holds(".", "ro", "src"), name="the user's own read-only file is not replaced"),
    case("cp src f", files={"src": "new", "f": File("old", 0o644)}, sandbox=True, uid=1000,
         root_setup="chown 1000 $ROOT/work", err="cp: src: permission denied\n", status=1,
         check=all_of(attrs("f", uid=0, content=b"old"), holds(".", "f", "src")),
         name="root's file in the user's folder is not replaced"),
    # Stopped while it writes, it leaves the old target and no passing name.
    case(stopped_mid_write("cp fifo t", "cp", "HUP"), files={"fifo": Fifo(), "t": "old"}, out="129\n", err=ANY,
         expect={"t": "old"}, check=holds(".", "fifo", "t"), timeout=60, name="cp hung up mid-copy"),
    case(stopped_mid_write("cp fifo t", "cp", "PIPE", first="INT"), files={"fifo": Fifo(), "t": "old"},
         out="1\n141\n", expect={"t": "old"}, check=holds(".", "fifo", "t"), timeout=60,
         name="cp keeps the SIGINT it came with ignored"),
    case(traced("mv src other/t", "/trace"), files={"src": "new", "other/": Dir()}, sandbox=True, timeout=60,
         root_setup=HOST_SHELL_SETUP + " && " + OTHER + " && echo old > $ROOT/work/other/t", root_after=SNAP,
         expect={"other.after/t": "new", "src": MISSING}, check=passing_names_begin("mv"),
         name="mv across file systems names its passing names for itself"),
    # Another process's descriptor that no name reaches is written through.
    case(["sh", "-c", "sh -c 'echo $$ > pid; exec sleep 30' | cat > got & until [ -s pid ]; do sleep 0.01; done;"
          " cp src /proc/$(cat pid)/fd/1; echo $?; kill $(cat pid); wait"], files={"src": "new"},
         out="0\n", expect={"got": "new"}, timeout=60, name="cp onto a pipe of a sleeping process"),
    # A source that opens but can't be read leaves the target.
    case("cp /proc/self/mem t", files={"t": "keep"}, status=1,
         err="cp: read '/proc/self/mem': I/O error\n", expect={"t": "keep"}, check=holds(".", "t")),
    case("cp -f /proc/self/mem t", files={"t": "keep"}, status=1,
         err="cp: read '/proc/self/mem': I/O error\n", expect={"t": "keep"}, check=holds(".", "t")),
    case("mv /proc/self/mem t", files={"t": "keep"}, status=1,
         err="mv: read '/proc/self/mem': I/O error\n", expect={"t": "keep"}, check=holds(".", "t"),
         name="mv of an unreadable source across file systems leaves the target"),
    case("cp /proc/self/mem d", files={"d/mem": "keep"}, status=1,
         err="cp: read '/proc/self/mem': I/O error\n", expect={"d/mem": "keep"}, check=holds("d", "mem")),

    # Devices, FIFOs and links to them are written into, never replaced.
    case("cp f null", files={"f": "data"}, sandbox=True, root_setup="mknod -m 666 $ROOT/work/null c 1 3",
         check=attrs("null", kind=stat.S_IFCHR, rdev=(1, 3), mode=0o666),
         name="cp onto a device node writes into it"),
    case("cp -p f null", files={"f": File("data", 0o600)}, sandbox=True,
         root_setup="mknod -m 666 $ROOT/work/null c 1 3 && chown 1234 $ROOT/work/f",
         check=attrs("null", kind=stat.S_IFCHR, rdev=(1, 3), mode=0o666, uid=0, gid=0),
         name="cp -p leaves the node's owner and mode"),
    case("cp f full", files={"f": "data"}, sandbox=True, root_setup="mknod -m 666 $ROOT/work/full c 1 7",
         status=1, err="cp: " + NOSPACE, check=attrs("full", kind=stat.S_IFCHR, rdev=(1, 7)),
         name="what cp writes reaches the device"),
    case("cp f l", files={"f": "data", "l": Link("full")}, sandbox=True,
         root_setup="mknod -m 666 $ROOT/work/full c 1 7", status=1, err="cp: " + NOSPACE,
         expect={"l": Link("full")}, check=attrs("full", kind=stat.S_IFCHR, rdev=(1, 7)),
         name="a link to a device is followed and kept"),
    case("cp f blk", files={"f": "data"}, sandbox=True, root_setup="mknod $ROOT/work/blk b 60 0",
         status=1, err="cp: f: no such device or address\n", check=attrs("blk", kind=stat.S_IFBLK, rdev=(60, 0)),
         name="a block node without a device is not replaced"),
    case(["sh", "-c", "cat fifo > got & cp f fifo; wait"], files={"f": "data", "fifo": Fifo()},
         expect={"got": "data", "fifo": Fifo()}, timeout=60, name="cp onto a FIFO writes into it"),
    case("cp f out", files={"f": "data", "out": Link("/proc/self/fd/1")}, out="data",
         expect={"out": Link("/proc/self/fd/1")}, name="a link to standard output"),
    case(["sh", "-c", "cp f out > got"], files={"f": "data", "out": Link("/proc/self/fd/1")},
         expect={"got": "data", "out": Link("/proc/self/fd/1")}, check=holds(".", "f", "got", "out"),
         name="a link to standard output that is a file"),
    case("mv other/f null", sandbox=True, files={"other/": Dir()},
         root_setup=OTHER + " && echo data > $ROOT/work/other/f && mknod -m 666 $ROOT/work/null c 1 3",
         root_after=SNAP, expect={"other.after/f": MISSING},
         check=attrs("null", kind=stat.S_IFCHR, rdev=(1, 3), mode=0o666),
         name="mv across file systems onto a device writes into it"),

    # Links met inside a tree that lead back into the copy.
    case("cp -r t u", files={"t/f": "f", "t/s": Link(".")}, status=1,
         err="cp: t/s: link leads back into the copy, not followed\n",
         expect={"u/f": "f", "u/s": MISSING, "t/s": Link(".")}),
    case("cp -r t u", files={"t/sub/f": "f", "t/sub/up": Link("..")}, status=1,
         err="cp: t/sub/up: link leads back into the copy, not followed\n",
         expect={"u/sub/f": "f", "u/sub/up": MISSING}),
    case("cp -r t u", files={"t/f": "f", "t/s": Link("."), "t/p": Link(".."), "t/g": "g"}, status=1,
         err=lines_in_any_order("cp: t/s: link leads back into the copy, not followed\n",
                                "cp: t/p: link leads back into the copy, not followed\n"),
         expect={"u/f": "f", "u/g": "g", "u/s": MISSING, "u/p": MISSING}, name="two links back"),
    case("cp -r t u", files={"t/f": "f", "t/root": Link("/")}, sandbox=True, proc={}, status=1,
         err="cp: t/root: link leads back into the copy, not followed\n",
         expect={"u/f": "f", "u/root": MISSING}, name="a link to the root"),
    case("cp -r t u", files={"t/f": "f", "t/into": Link("../u")}, status=1,
         err="cp: t/into: link leads back into the copy, not followed\n",
         expect={"u/f": "f", "u/into": MISSING}, name="a link into the copy's own target"),
    case("cp -r t d", files={"t/f": "f", "t/d": Link("../d"), "d/": Dir()}, status=1,
         err="cp: t/d/t: link leads back into the copy, not followed\n",
         expect={"d/t/f": "f", "d/t/d": Dir(), "d/t/d/t": MISSING},
         name="a link to the directory that holds the copy"),
    case("cp -rv t u", files={"t/s": Link("..")}, status=1,
         err='"t" => "u"\n"t/s" => "u/s"\ncp: t/s: link leads back into the copy, not followed\n',
         expect={"u": Dir(), "u/s": MISSING}, name="the transfer line comes first"),
    case("cp -r t/s u", files={"t/f": "f", "t/s": Link(".")}, status=1,
         err="cp: t/s/s: link leads back into the copy, not followed\n", expect={"u/f": "f", "u/s": MISSING},
         name="an operand that is a link to a directory is copied once"),
    # A folder that can't be read: its copy is made, and stays empty.
    case("cp -r t u", files={"t/f": "f", "t/locked/g": "g"}, sandbox=True, uid=1000,
         root_setup="chown -R 1000:1000 $ROOT/work && chmod 000 $ROOT/work/t/locked",
         err="cp: t/locked: permission denied\n", status=1,
         expect={"u/f": "f", "u/locked": Dir(0o700), "u/locked/g": MISSING}),
    case("cp -r t u", files={"t/g": "g"}, sandbox=True, uid=1000,
         root_setup="chown -R 1000:1000 $ROOT/work && chmod 000 $ROOT/work/t",
         err="cp: t: permission denied\n", status=1, expect={"u": Dir(0o700)},
         name="cp -r of an operand that can't be read makes its folder"),
    case("cp -r l/ u", files={"d/f": "f", "l": Link("d")}, expect={"u/f": "f", "l": Link("d")},
         name="an operand that is a link to a directory, with a slash"),
    case("cp -r top/a u", files={"top/a/f": "f", "top/a/l": Link("../b"), "top/b/g": "g",
                                 "top/b/l": Link("../a")}, status=1,
         err="cp: top/a/l/l: link leads back into the copy, not followed\n",
         expect={"u/f": "f", "u/l/g": "g", "u/l/l": MISSING},
         name="links between two folders that lead to each other"),

    # The question of -i.
    case("cp -i a b", stdin="y\n", files={"a": "new", "b": "old"}, out="b exists.  Overwrite? ",
         expect={"b": "new"}),
    case("cp -i a b", stdin="Yes", files={"a": "new", "b": "old"}, out="b exists.  Overwrite? ",
         expect={"b": "new"}),
    case("cp -i a b", stdin="n\n", files={"a": "new", "b": "old"}, out="b exists.  Overwrite? ",
         expect={"b": "old"}),
    case("cp -i a b", stdin="", files={"a": "new", "b": "old"}, out="b exists.  Overwrite? ",
         expect={"b": "old"}, name="cp -i at end of input"),
    case("cp -i a b t", stdin="nnnnnnnn\ny\n", files={"a": "A", "b": "B", "t/a": "old", "t/b": "old"},
         out="t/a exists.  Overwrite? t/b exists.  Overwrite? ", expect={"t/a": "old", "t/b": "B"},
         name="each answer is one read of at most 9 bytes"),
    case("cp -i a c", files={"a": "new"}, expect={"c": "new"}, name="cp -i asks nothing for a new file"),
    case("cp -fi a b", files={"a": "new", "b": "old"}, expect={"b": "new"}),
    case("cp -i typo b", stdin="y", files={"b": "old"}, out="b exists.  Overwrite? ",
         err="cp: typo: file not found\n", status=1, expect={"b": "old"}),
    case("mv -i a b", stdin="n", files={"a": "new", "b": "old"}, out="b exists.  Overwrite? ",
         expect={"a": "new", "b": "old"}),
    case("mv -i a b", stdin="y", files={"a": "new", "b": "old"}, out="b exists.  Overwrite? ",
         expect={"a": MISSING, "b": "new"}),

    # Transfer lines.
    case("cp -v a b", files={"a": "x"}, err='"a" => "b"\n', expect={"b": "x"}),
    case("mv -v a b", files={"a": "x"}, err='"a" -> "b"\n', expect={"b": "x", "a": MISSING}),
    case("cp -rv x/y/ e", files={"x/y/f": "f", "e/": Dir()}, err='"x/y" => "e/y"\n"x/y/f" => "e/y/f"\n',
         expect={"e/y/f": "f"}, name="a trailing slash leaves the operand"),
    case("cp -v d e", files={"d/f": "x"}, err='"d" => "e"\ncp: d is a directory.\n', expect={"e": MISSING}),

    # Refusals and operand forms.
    case("cp f", files={"f": "x"}, err="cp: f and ./f are the same file.\n", expect={"f": "x"}),
    case("cp sub/f", files={"sub/f": "x"}, expect={"f": "x", "sub/f": "x"}),
    case("cp -f a b", files={"a": "x"}, setup="ln a b", err="cp: a and b are the same file.\n",
         expect={"a": "x", "b": "x"}),
    case("cp -r d e", files={"d/f": "x", "e/d/": Dir()}, err="cp: cannot overwrite directory 'e/d'!\n",
         expect={"e/d/f": MISSING}),
    case("cp a b t", files={"a": "A", "b": "B"}, status=1,
         err="cp: when moving several files, last argument must be a directory\n",
         expect={"t": MISSING}),
    case("cp a b t", files={"a": "A", "b": "B", "t": "T"}, expect={"t": "B"},
         name="several sources onto an existing file"),
    case("cp a b t", files={"a": "A", "b": "B", "t/": Dir()}, expect={"t/a": "A", "t/b": "B"}),
    case("cp a missing t", files={"a": "A", "t/": Dir()}, err="cp: missing: file not found\n",
         status=1, expect={"t/a": "A", "t/missing": MISSING}),
    case("cp a no-such/", files={"a": "x"}, err="cp: no-such/: file not found\n", status=1,
         expect={"a": "x", "no-such": MISSING}, name="a target folder that is not there is named"),
    case("mv a no-such/", files={"a": "x"}, err="mv: no-such/: file not found\n", status=1,
         expect={"a": "x", "no-such": MISSING}, name="mv of a file to a folder that is not there is refused"),
    # A folder source becomes the folder named with a slash.
    case("cp -rv d new/", files={"d/f": "x", "d/e/g": "y"}, err=lines_in_any_order(
             '"d" => "new/"\n', '"d/f" => "new/f"\n', '"d/e" => "new/e"\n', '"d/e/g" => "new/e/g"\n'),
         expect={"new/f": "x", "new/e/g": "y", "d/f": "x"}, name="cp -r DIR new/ makes new"),
    case("cp -r d d/new/", files={"d/f": "x"}, err="cp: d: can't make directory a subdirectory of itself\n",
         status=1, expect={"d/f": "x", "d/new": MISSING}, name="cp -r DIR DIR/new/ is refused"),
    case("mv d new/", files={"d/f": "x"}, expect={"new/f": "x", "d": MISSING}, name="mv DIR new/ makes new"),
    case("mv d other/new/", sandbox=True, files={"d/f": "x", "other/": Dir()}, root_setup=OTHER, root_after=SNAP,
         expect={"d": MISSING, "other.after/new/f": "x"}, name="mv DIR new/ across file systems makes new"),
    case("cp a nodir/b", files={"a": "A"}, err="cp: a: file not found\n", status=1),
    case("cp a b", files={"a": "A", "b/a/": Dir()}, err="cp: cannot overwrite directory 'b/a'!\n"),
    case("cp - a b", files={"a": "A"}, expect={"b": "A"}, name="a lone - is ignored"),
    case("cp -R d e", files={"d/f": "x"}, err="cp: d is a directory.\n", expect={"e": MISSING},
         name="other letters do nothing"),
    case("cp -- -xq a b", files={"a": "A"}, expect={"b": "A"}),
    case("cp", err="usage: cp [-prfvi] source... destination\n"),
    case("cp -p -v", err="usage: cp [-prfvi] source... destination\n"),
    case("mv -f", err="usage: mv [-fvi] source... destination\n"),
    case(["sh", "-c", 'ln -s "$(command -v cp)" other && exec ./other a b'], files={"a": "A"},
         err="argv[0] has to be cp or mv.\n", status=1, expect={"b": MISSING}),
    case(["sh", "-c", 'mkdir x && ln -s "$(command -v cp)" x/mv && exec x/mv a b'], files={"a": "A"},
         expect={"a": MISSING, "b": "A"}, name="argv[0] by its last component"),

    # Moves in one file system.
    case("mv a b", files={"a": "A", "b": "B"}, expect={"a": MISSING, "b": "A"}),
    case("mv f", files={"f": "x"}, expect={"f": "x"}, name="mv f onto itself"),
    case("mv sub/f", files={"sub/f": "x"}, expect={"f": "x", "sub/f": MISSING}),
    case("mv a b d", files={"a": "A", "b": "B", "d/": Dir()}, expect={"d/a": "A", "d/b": "B", "a": MISSING}),
    case("mv link d", files={"link": Link("nowhere"), "d/": Dir()}, expect={"d/link": Link("nowhere")}),
    case("mv d d/sub", files={"d/f": "x"}, status=1,
         err="mv: d: can't make directory a subdirectory of itself\n", expect={"d/f": "x"}),
    case("mv typo b", files={"b": "B"}, err="mv: typo: file not found\n", status=1, expect={"b": "B"}),
    case("mv d file", files={"d/f": "x", "file": "F"}, err="mv: d: a component of the path is not a directory\n", status=1,
         expect={"d/f": "x", "file": "F"}),
    case("mv -f d file", files={"d/f": "x", "file": "F"}, status=1,
         err="mv: cannot overwrite non-directory 'file' with directory 'd'!\n",
         expect={"d/f": "x", "file": "F"}, name="mv -f d onto a file keeps both"),
    case("mv -i d file", stdin="y\n", files={"d/f": "x", "file": "F"}, status=1,
         err="mv: cannot overwrite non-directory 'file' with directory 'd'!\n",
         expect={"d/f": "x", "file": "F"}, name="mv -i d onto a file refuses before it asks"),
    case("cp -rf d l", files={"d/f": "x", "file": "F", "l": Link("file")}, status=1,
         err="cp: cannot overwrite non-directory 'l' with directory 'd'!\n",
         expect={"file": "F", "l": Link("file")}, name="cp -r d onto a link to a file keeps both"),

    # A link onto the file it points to.
    case("mv l a", files={"a": "data", "l": Link("a")}, status=1,
         err="mv: l and a are the same file.\n", expect={"a": "data", "l": Link("a")}),
    case("mv l d", files={"d/a": "data", "l": Link("d/a")},
         expect={"d/l": Link("d/a"), "d/a": "data", "l": MISSING},
         name="mv of a link into a directory still moves it"),
    case("mv d/a2 d/a", files={"d/a": "data"}, setup="ln -s a d/a2", status=1,
         err="mv: d/a2 and d/a are the same file.\n", expect={"d/a": "data", "d/a2": Link("a")},
         name="mv of a relative link onto its file in another directory"),
    case("mv -f l a", files={"a": "data", "l": Link("a")},
         err="mv: l and a are the same file.\n", expect={"a": "data", "l": Link("a")},
         name="mv -f of a link onto its file keeps the status of the same-file refusal"),
    case("mv ro/f f2", files={"ro/f": "x"}, sandbox=True, uid=1000,
         root_setup="chown 1000 $ROOT/work", err="mv: ro/f: permission denied\n", status=1,
         expect={"ro/f": "x", "f2": MISSING}),
    case("mv -f ro/f tgt", files={"ro/f": "x", "tgt": "keep"}, sandbox=True, uid=1000,
         root_setup="chown 1000 $ROOT/work $ROOT/work/tgt", err="mv: ro/f: permission denied\n",
         status=1, expect={"ro/f": "x", "tgt": "keep"}, name="a failed mv -f leaves the target"),
    case("cp a ro/", files={"a": "A", "ro/": Dir()}, sandbox=True, uid=1000,
         err="cp: a: permission denied\n", status=1, expect={"ro/a": MISSING}),
    case("cp -p a b", files={"a": File("A", 0o4755)}, sandbox=True, uid=1000,
         root_setup="chown 1000 $ROOT/work", check=attrs("b", mode=0o4755, uid=1000, gid=1000),
         name="cp -p as another user keeps the mode and ignores the owner"),

    # Moves across file systems.
    case("mv f other/", files={"f": File("data", 0o640), "other/": Dir()}, sandbox=True,
         root_setup=OTHER + " && " + STAMP + "$ROOT/work/f && chown 1234:5678 $ROOT/work/f", root_after=SNAP,
         expect={"f": MISSING},
         check=attrs("other.after/f", mode=0o640, uid=1234, gid=5678, mtime=T, content=b"data")),
    case("mv t other/", sandbox=True, timeout=60,
         files={"t/f": "f", "t/sub/g": "g", "t/l": Link("../outside"), "t/dl": Link("../outdir"),
                "t/dangling": Link("nowhere"), "t/fifo": Fifo(), "t/long": Link(LONG1),
                "outside": "keep", "outdir/x": "keep", "other/": Dir()},
         root_setup=OTHER + " && mknod $ROOT/work/t/null c 1 3", root_after=SNAP,
         expect={"t": MISSING, "outside": "keep", "outdir/x": "keep",
                 "other.after/t/f": "f", "other.after/t/sub/g": "g",
                 "other.after/t/l": Link("../outside"), "other.after/t/dl": Link("../outdir"),
                 "other.after/t/dangling": Link("nowhere"), "other.after/t/long": Link(LONG1),
                 "other.after/t/fifo": Fifo(), "other.after/t/dl/x": MISSING},
         check=attrs("other.after/t/null", kind=stat.S_IFCHR, rdev=(1, 3)),
         name="mv of a tree across file systems keeps links as links and nodes as nodes"),
    case("mv dl other/", sandbox=True, files={"dl": Link("outdir"), "outdir/x": "keep", "other/": Dir()},
         root_setup=OTHER, root_after=SNAP,
         expect={"dl": MISSING, "outdir/x": "keep", "other.after/dl": Link("outdir")},
         name="mv of a link to a directory across file systems moves the link"),
    case("mv -v a b other", sandbox=True, files={"a": "A", "b/c": "C", "other/": Dir()},
         root_setup=OTHER, root_after=SNAP, err='"a" -> "other/a"\n"b" -> "other/b"\n"b/c" -> "other/b/c"\n',
         expect={"a": MISSING, "b": MISSING, "other.after/a": "A", "other.after/b/c": "C"}),
    case("mv -f a other/a", sandbox=True, files={"a": "A", "other/": Dir()},
         root_setup=OTHER + " && echo old > $ROOT/work/other/a && ln $ROOT/work/other/a $ROOT/work/other/twin",
         root_after=SNAP, expect={"a": MISSING, "other.after/a": "A", "other.after/twin": "old\n"},
         name="mv -f across file systems replaces the target with a file of its own"),

    # Another user who may write the directory swaps the new file's name for
    # a link while the copy is under way: the attributes still go to the file made.
    case(swapped_while_read("cp -p fifo d/t", r"^\.cp-"), **dict(RACE, files=dict(RACE["files"], **{"d/t": "old"})),
         check=all_of(UNTOUCHED, attrs("d/away", mode=0o640, uid=1234, gid=5678, content=b"data\n")),
         name="cp -p: a name swapped during the copy of a replacement"),
    case(swapped_while_read("cp -p fifo d/t", "^t$"), **RACE,
         check=all_of(UNTOUCHED, attrs("d/away", mode=0o640, uid=1234, gid=5678, content=b"data\n")),
         name="cp -p: a name swapped during the copy of a new file"),
    case(swapped_while_read("cp fifo d/t", r"^\.cp-"), **dict(RACE, files=dict(RACE["files"], **{"d/t": "old"})),
         check=all_of(UNTOUCHED, attrs("d/away", mode=0o640, uid=0, gid=0, content=b"data\n")),
         name="cp: the mode goes to the file made, not to what its name leads to"),
    case(held_in_chown("/bin/mv", "f", "other/t", swaps=[SWAP_T]), sandbox=True,
         files={"f": File("data\n", 0o640), "victim": File("secret", 0o600), "other/": Dir()},
         root_setup=OTHER + " && chown 1234:5678 $ROOT/work/f && " + HOST_USR + " && " + OTHER_OF_1000,
         root_after=SNAP, expect={"f": MISSING},
         check=all_of(UNTOUCHED, attrs("other.after/away", mode=0o640, uid=1234, gid=5678, content=b"data\n")),
         name="mv across file systems: a name swapped before the owner is set"),
    case(held_in_chmod("cp", "-r", "fifo", "d/t", swaps=[SWAP_PASSING]),
         **dict(RACE, files=dict(RACE["files"], **{"d/t": "old"})), err=ANY, status=ANY, check=UNTOUCHED,
         name="cp -r: a name swapped before a new node's mode is set"),
    # Another user's names at the target: a FIFO swapped for a link to
    # root's file while the tool is held at its open is not written through.
    case(held_at_open(["/bin/cp", "src", "/work/d/t"], "/work/d/t"), **FOREIGN,
         root_setup=HOST_USR + " && " + FIFO_SWAPPED,
         expect={"d/t": "new", "d/away": Fifo()}, check=VICTIM,
         name="cp: a FIFO at the target swapped for another user's link meanwhile"),
    case(held_at_open(["/bin/mv", "src", "/work/other/t"], "/work/other/t"), **FOREIGN_FS,
         root_setup=HOST_USR + " && " + OTHER + " && " + planted("other", "mkfifo t") + "\n"
         + swapped_when_held("other", "mv t away && ln -s ../victim t"), root_after=SNAP,
         expect={"other.after/t": "new", "other.after/away": Fifo(), "src": MISSING}, check=VICTIM,
         name="mv across file systems: a FIFO at the target swapped for another user's link meanwhile"),
    # The folder above a mount point at the target swapped for a link
    # meanwhile: the mount point looked at is written, and nothing else.
    case(held_at_open(["/bin/cp", "src", "/work/s/d/t"], "/work/s/d/t"), **FOREIGN,
         root_setup=HOST_USR + " && " + MOUNT_SWAPPED,
         root_after=MOUNTED_AFTER, expect={"real": "new", "s/d": Link("../elsewhere")}, check=ELSEWHERE,
         name="cp: the folder above a mount point at the target swapped for a link meanwhile"),
    # A link to a descriptor of another process is that process's file,
    # replaced as a file is, and never written through.
    case("cp src d/t", **FOREIGN, root_setup=HOLDER + " && " + planted("d", "ln -s /proc/$pid/fd/3 t"),
         expect={"d/t": "new"}, check=VICTIM, name="cp onto another user's link to a root process's descriptor"),
    case("cp src t", **FOREIGN, root_setup=HOLDER + " && ln -s /proc/$pid/fd/3 $ROOT/work/t",
         expect={"t": "new"}, check=VICTIM, name="cp onto a link to another process's descriptor"),
    # Another user's link is replaced as a file is, wherever it leads.
    case("cp src d/t", **FOREIGN, root_setup=FULL + " && " + planted("d", "ln -s ../full t"),
         expect={"d/t": "new"}, check=char_device("full", 0o666), name="cp onto another user's link to a device"),
    case("mv src other/t", **FOREIGN_FS,
         root_setup=FULL + " && " + OTHER + " && " + planted("other", "ln -s /work/full t"), root_after=SNAP,
         expect={"other.after/t": "new", "src": MISSING}, check=char_device("full", 0o666),
         name="mv across file systems onto another user's link to a device"),
    case("cp src d/t", **FOREIGN, root_setup=planted("d", "ln -s ../elsewhere t"),
         expect={"d/t": "new"}, check=holds("elsewhere", "t"), name="cp onto another user's link to a folder"),
    case("cp src d/t", **FOREIGN, root_setup=planted("d", "ln -s ../elsewhere/new t"),
         expect={"d/t": "new", "elsewhere/new": MISSING}, name="cp onto another user's link that leads nowhere"),
    case("cp src d/t", **FOREIGN, uid=1000, root_setup=FULL + " && " + planted("d", "ln -s ../full t"),
         status=1, err="cp: " + NOSPACE, expect={"d/t": Link("../full")},
         name="cp as a user follows the user's own link"),
    case("cp src d/t", **FOREIGN, uid=1000,
         root_setup=FULL + " && chown 1000 $ROOT/work/d && ln -s ../full $ROOT/work/d/t && chown -h 2000 $ROOT/work/d/t",
         expect={"d/t": "new"}, check=char_device("full", 0o666), name="cp as a user replaces a third user's link"),
    # Passing names taken in advance are no obstacle.
    case(["sh", "-c", decoys("cp") + "cp a b"], files={"a": "new", "b": "old"}, expect={"b": "new"},
         check=holds_with_decoys(".", "cp", "a", "b"), name="cp: passing names taken in advance"),
    # A file bound over another is written in place; mv's rename still fails.
    case("cp hosts s/d/t", files={"hosts": "new"}, sandbox=True, root_setup=MOUNTED, root_after=MOUNTED_AFTER,
         expect={"real": "new"}, check=holds("s/d", "t"), name="cp onto a file bound over another writes into it"),
    # One bound from the folder's own file system looks like any file there
    # until the copy can't take its place: then it is written in place.
    case("cp hosts bd/t", files={"hosts": "new", "bd/": Dir()}, sandbox=True, root_setup=BOUND,
         expect={"real": "new"}, check=holds("bd", "t"), name="cp onto a file bound from its own file system writes into it"),
    case("mv hosts bd/t", files={"hosts": "new", "bd/": Dir()}, sandbox=True, root_setup=BOUND, status=1,
         err="mv: hosts: device or resource busy\n", expect={"real": "old and longer", "hosts": "new"},
         name="mv onto a file bound over another keeps the rename error"),
    # A name for standard output writes where standard output does.
    case(["sh", "-c", "echo head > log && cp f /dev/stdout >> log"], files={"f": "data"},
         expect={"log": "head\ndata"}, name="cp to /dev/stdout that appends"),
    case(["sh", "-c", "{ printf ab && cp f /dev/stdout && printf cd; } > log"], files={"f": "data"},
         expect={"log": "abdatacd"}, name="cp to /dev/stdout at its offset"),
    # The replacement keeps the old file's security label.
    case("cp new other/t", files={"new": "new", "other/": Dir()}, sandbox=True,
         root_setup=OTHER + " && echo old > $ROOT/work/other/t && " + set_label("work/other/t", LABEL),
         root_after=save_label("work/other/t", "work/label") + " && " + SNAP,
         expect={"label": LABEL, "other.after/t": "new"}, check=holds("other.after", "t"),
         name="cp over a labelled file keeps the label"),
    case("cp new other/t", files={"new": "new", "other/": Dir()}, sandbox=True,
         root_setup=OTHER + " && echo old > $ROOT/work/other/t", root_after=save_label("work/other/t", "work/label"),
         expect={"label": "none"}, name="cp over a file without a label gives it none"),
    # A source with holes keeps them: its 64 MiB fit on 8 MiB, where only
    # its three bytes of data take room, and its bytes read back the same.
    *[case(cmd, files={"small/": Dir()}, sandbox=True, root_setup=sparse_file("work/sp") + " && " + SMALL_FOR_SPARSE,
           root_after=sparse_report("work/small/sp", "work/report"), check=sparse_copy("report"), expect=expect,
           name=name)
      for cmd, expect, name in (("cp sp small/sp", {}, "cp of a file with holes keeps them"),
                                ("mv sp small/", {"sp": MISSING},
                                 "mv across file systems of a file with holes keeps them"))],
    # A source cut short once the copy has started: the copy holds what it
    # found and takes no more room than that.
    case(shrunk_mid_copy("cp long out", "long", 100000), files={"long": LONG}, expect={"out": LONG[:100000]},
         check=blocks_at_most("out", 512), timeout=120,
         name="a source cut short meanwhile takes no more room than it holds"),
]

# A busy machine slows the namespace set-up far more than the tool.
for c in cases:
    if c["sandbox"]:
        c["timeout"] = max(c["timeout"], 120)

if SYSFS:
    cases.append(case(["cp", SYSFS[0], "copy"], expect={"copy": SYSFS[1]},
                      name="a short sendfile goes on from its offset"))
else:
    print("skip: no sysfs file whose size says more than it holds")

run(cases)
