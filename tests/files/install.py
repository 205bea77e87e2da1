import os
import re

from copy_checks import SMALL_FOR_SPARSE, blocks_at_most, shrunk_mid_copy, sparse_copy, sparse_file, sparse_report
from file_checks import (ELSEWHERE, FIFO_SWAPPED, FOREIGN_FILES, FULL, HOLDER, MOUNTED, MOUNTED_AFTER, MOUNT_SWAPPED,
                         VICTIM, attrs, char_device, decoys, held_at_open, holds, holds_with_decoys, owned,
                         partial_copy, planted, save_label, set_label, stopped_mid_write, swapped_while_read)
from harness import (ANY, Dir, Fifo, File, HOST_SHELL_SETUP, Link, MISSING, all_of, case, created, run, system_shell,
                     with_umask)

LONG = bytes(range(256)) * 32768  # 8 MiB

USAGE = ("usage: install [options] [-s] source dest\n"
         "       install [options] [-s] source... directory\n"
         "       install [options] [-d] directory...\n"
         "options == [-pcD] [-g group] [-m mode] [-o owner] [--]\n")


def strip_saw(pattern):
    """A check that strip.log (what the fake strip noted) matches pattern."""
    def check(work):
        with open(os.path.join(work, "strip.log")) as f:
            got = f.read()
        return None if re.fullmatch(pattern, got) else "strip saw %r" % got
    return check


# A strip that notes its arguments and the mode the target has while it runs
# (by busybox's stat: strip runs under the app sandbox's filter where install
# does, and GNU stat's statx would end it there).
FAKE_STRIP = ("mkdir fake && printf '#!/bin/sh\\necho \"$*\" >> strip.log\\n"
              "busybox stat -c %%a \"$5\" >> strip.log\\n' > fake/strip && chmod 755 fake/strip")

PASSWD = "root:x:0:0::/:/bin/sh\nalice:x:1000:1000::/:/bin/sh\nbob:x:1001:1001\n"
GROUP = "root:x:0:\nstaff:x:50:alice\nwheel:x:10\n"
USERS = {"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP}

BIG = b"0123456789abcdef" * 8192  # 128 KiB, more than the small tmpfs holds

# A strip that puts a stripped copy in the file's place, as some do.
RENAMING_STRIP = ("mkdir fake && printf '#!/bin/sh\\ncp \"$5\" \"$5.s\" && mv \"$5.s\" \"$5\"\\n' > fake/strip"
                  " && chmod 755 fake/strip")
# d belongs to uid 1000, who swaps names in it; victim is root's own.
RACE = dict(files={"fifo": Fifo(), "victim": File("secret", 0o600), "d/": Dir()}, setup="chown 1000 d",
            timeout=60)
UNTOUCHED = attrs("victim", mode=0o600, uid=0, gid=0, follow=True)
# bd/t is a file bound over real, as module systems do to single system files.
BOUND = ("printf 'old and longer' > $ROOT/work/real && touch $ROOT/work/bd/t"
         " && mount --bind $ROOT/work/real $ROOT/work/bd/t")
OTHER = "mount -t tmpfs -o size=1m none $ROOT/work/other && echo old > $ROOT/work/other/t"
LABEL = "u:object_r:vold_exec:s0"
# Names another user puts at the target (see FOREIGN_FILES).
FOREIGN = dict(files=dict(FOREIGN_FILES, src="new"), sandbox=True, timeout=120)

cases = [
    case(stopped_mid_write("install fifo t", "install", "TERM"), files={"fifo": Fifo(), "t": "old"},
         out="143\n", err=ANY, expect={"t": "old"}, check=holds(".", "fifo", "t"), timeout=60,
         name="stopped mid-copy, it leaves the old target and no passing name"),
    # Usage: nothing installed.
    case("install", err=USAGE, status=1),
    case("install a", files={"a": ""}, err=USAGE, status=1),
    case("install -x a b", files={"a": ""}, err=USAGE, status=1, expect={"b": MISSING}),
    case("install -- a b", files={"a": ""}, err=USAGE, status=1, expect={"b": MISSING}),
    case("install --verbose a b", files={"a": ""}, err=USAGE, status=1, expect={"b": MISSING}),
    case("install a b -m", files={"a": ""}, err=USAGE, status=1, expect={"b": MISSING}),
    case("install a b --owner", files={"a": ""}, err=USAGE, status=1, expect={"b": MISSING}),
    # The mode: 0755 whatever the umask, or what -m makes of it.
    case(with_umask("077", "install a b"), files={"a": "data"}, expect={"b": File("data", 0o755)}),
    case(with_umask("077", "install -m 644 a b"), files={"a": "x"}, expect={"b": File("x", 0o644)}),
    case(with_umask("077", "install -m644 a b"), files={"a": "x"}, expect={"b": File("x", 0o644)}),
    case(with_umask("077", "install --mode 640 a b"), files={"a": "x"}, expect={"b": File("x", 0o640)}),
    case(with_umask("077", "install -m u+s a b"), files={"a": "x"}, expect={"b": File("x", 0o4755)}),
    case(with_umask("077", "install -m 600 -m g+r a b"), files={"a": "x"}, expect={"b": File("x", 0o640)}),
    case(with_umask("077", "install -m a+rwx,go-w a b"), files={"a": "x"}, expect={"b": File("x", 0o755)}),
    case(with_umask("077", "install -m 107755 a b"), files={"a": "x"}, expect={"b": File("x", 0o7755)}),
    case("install -m u+z a b", files={"a": "x"}, err="install: [rwxst] expected\n", status=1,
         expect={"b": MISSING}),
    case(with_umask("077", "install -c - a b"), files={"a": "x"}, expect={"b": File("x", 0o755)}),
    case("install -v a b", files={"a": "x"}, err='"a" -> "b"\n', expect={"b": "x"}),
    # Owner and group: numbers, or names from the system's files.
    case("install -o 1000 -g 50 a b", files={"a": "x"}, expect={"b": File("x", 0o755)},
         check=owned("b", 1000, 50)),
    case("install -o 1000 -m u+s a b", files={"a": "x"}, expect={"b": File("x", 0o4755)},
         check=owned("b", 1000, 0), name="install: the mode follows the owner"),
    case("install -g50 a b", files={"a": "x"}, check=owned("b", 0, 50)),
    case("install -o alice -g staff a b", sandbox=True, files=dict(USERS, a="x"),
         expect={"b": File("x", 0o755)}, check=owned("b", 1000, 50)),
    case("install --owner alice --group wheel a b", sandbox=True, files=dict(USERS, a="x"),
         err="install: group not found\n", status=1, expect={"b": MISSING},
         name="install: a group line without 4 fields does not count"),
    case("install -o bob a b", sandbox=True, files=dict(USERS, a="x"),
         err="install: user not found\n", status=1, expect={"b": MISSING}),
    case("install -g nobody a b", sandbox=True, files=dict(USERS, a="x"),
         err="install: group not found\n", status=1, expect={"b": MISSING}),
    case("install -o alice a b", sandbox=True, files={"a": "x"},
         err="install: user not found\n", status=1, expect={"b": MISSING},
         name="install: no passwd file"),
    case("install -o 0 a b", sandbox=True, uid=1000, root_setup="chown 1000:1000 $ROOT/work",
         files={"a": "x"}, err="install: chown: b: permission denied\n", status=1,
         expect={"b": File("x", 0o755)}, name="install: a failing chown"),
    # Times.
    case("install -p a b", files={"a": "x"}, setup="touch -d @1000000000 a",
         check=attrs("b", mtime=1000000000, follow=True)),
    # Existing targets, backups, the same file.
    case("install a b", files={"a": "new", "b": File("old", 0o600)},
         expect={"b": File("new", 0o755)}),
    case("install -b a b", files={"a": "new", "b": "old", "b~": "older"},
         expect={"b": "new", "b~": "old"}),
    case("install -b a b", files={"a": "new"}, expect={"b": "new", "b~": MISSING}),
    case("install a a", files={"a": "x"}, err="install: a and a are the same file.\n",
         expect={"a": "x"}),
    case("install a d", files={"a": "x", "d/a": File("x", 0o600)}, setup="rm d/a && ln a d/a",
         err="install: a and d/a are the same file.\n", expect={"d/a": "x"}),
    # The old target stays when the source can't be read.
    case("install gone b", files={"b": "old"}, err="install: gone: file not found\n", status=1,
         expect={"b": "old"}),
    case("install -b gone b", files={"b": "old"}, err="install: gone: file not found\n", status=1,
         expect={"b": "old", "b~": MISSING}),
    case("install d b", files={"d/": Dir(), "b": "old"}, err="install: d: is a directory\n",
         status=1, expect={"b": "old"}),
    case("install a b", files={"a": File("x", 0), "b": "old"}, sandbox=True, uid=1000,
         root_setup="chown 1000:1000 $ROOT/work $ROOT/work/b",
         err="install: a: permission denied\n", status=1, expect={"b": "old"},
         name="install: an unreadable source keeps the target"),
    # ... and an existing target gets them before it is replaced.
    case("install -m 640 -o 1000 -g 50 -p a b", files={"a": "new", "b": File("old", 0o600)},
         setup="touch -d @1000000000 a", expect={"b": File("new", 0o640)},
         check=all_of(attrs("b", uid=1000, gid=50, mtime=1000000000, follow=True), holds(".", "a", "b"))),
    case("install a b", files={"a": "new", "b": "old"}, setup="ln b twin",
         expect={"b": "new", "twin": "old"}, name="install: the new file has an inode of its own"),
    # A copy that fails keeps the old target whole.
    case("install /proc/self/mem b", files={"b": "old"}, err="install: /proc/self/mem: I/O error\n",
         status=1, expect={"b": "old"}, check=holds(".", "b")),
    case("install -b /proc/self/mem b", files={"b": "old"}, err="install: /proc/self/mem: I/O error\n",
         status=1, expect={"b": "old"}, check=holds(".", "b"), name="install -b: no backup of a failed copy"),
    *[case(cmd, files={"big": BIG, "full/": Dir()}, sandbox=True,
           root_setup="mount -t tmpfs -o size=64k none $ROOT/work/full && echo old > $ROOT/work/full/x"
                      " && chmod 600 $ROOT/work/full/x",
           root_after="cp -a $ROOT/work/full $ROOT/work/after", err="install: full/x: short write\n",
           status=1, expect={"after/x": File("old\n", 0o600)}, check=holds("after", "x"),
           name="%s onto a full file system keeps the old target" % cmd)
      for cmd in ("install big full/x", "install -b big full/x", "install -p -m 644 big full/x")],
    case("install a sticky/t", files={"a": "new", "sticky/t": File("old", 0o666)}, sandbox=True, uid=1000,
         root_setup="chmod 1777 $ROOT/work/sticky && chown 2000:2000 $ROOT/work/sticky/t",
         err="install: sticky/t: permission denied\n", status=1, expect={"sticky/t": "old"},
         check=holds("sticky", "t"), name="install: another's file in a sticky directory stays"),
    # Devices and FIFOs are written into and keep their attributes.
    case("install -m 600 a null", files={"a": "x"}, sandbox=True,
         root_setup="mknod -m 666 $ROOT/work/null c 1 3",
         check=all_of(char_device("null", 0o666), holds(".", "a", "null")),
         name="install onto a device node writes into it"),
    case("install -b a full", files={"a": "x"}, sandbox=True, root_setup="mknod -m 666 $ROOT/work/full c 1 7",
         err="install: full: short write\n", status=1, check=all_of(char_device("full"), holds(".", "a", "full")),
         name="what install writes reaches the device"),
    case(["sh", "-c", "cat fifo > got & install a fifo; wait"], files={"a": "data", "fifo": Fifo()},
         expect={"got": "data", "fifo": Fifo()}, timeout=60, name="install onto a FIFO writes into it"),
    # Directories as targets.
    case("install a d", files={"a": "x", "d/": Dir()}, expect={"d/a": File("x", 0o755)}),
    case("install x/y/ d", files={"x/y": "z", "d/": Dir()}, expect={"d/y": "z"}),
    case("install a b d", files={"a": "1", "b": "2", "d/": Dir()},
         expect={"d/a": "1", "d/b": "2"}),
    case("install a d", files={"a": "x", "d/a/": Dir()},
         err="install: cannot overwrite directory 'd/a'!\n", expect={"d/a": Dir()}),
    case("install a b gone", files={"a": "", "b": ""},
         err="install: gone: last argument must be a directory: file not found\n" * 2, status=1,
         expect={"gone": MISSING}),
    case("install a gone/b", files={"a": ""}, err="install: gone/b: file not found\n", status=1),
    case(with_umask("022", "install -D a x/y/z"), files={"a": "x"},
         expect={"x": Dir(0o755), "x/y": Dir(0o755), "x/y/z": File("x", 0o755)}),
    case(with_umask("022", "install -D a f/y/z"), files={"a": "x", "f": "file"},
         err="install: f: file exists\n", status=1, expect={"f": "file"}),
    # Directory mode.
    case(with_umask("022", "install -d a/b/c"), expect={"a": Dir(0o755), "a/b": Dir(0o755),
                                               "a/b/c": Dir(0o755)}),
    case(with_umask("027", "install -d -m 777 x"), expect={"x": Dir(0o750)}),
    case(with_umask("022", "install -d -m 700 x y"), expect={"x": Dir(0o700), "y": Dir(0o700)}),
    case(with_umask("022", "install --directory -v a//b"), err=created("install", "a", "a/", "a//b"),
         expect={"a/b": Dir(0o755)}),
    case(with_umask("022", "install -dv a/b"), files={"a/b/": Dir(0o700)}, expect={"a/b": Dir(0o700)}),
    # ... never succeeds without a directory.
    case(with_umask("022", "install -d f"), files={"f": "data"}, err="install: f: file exists\n",
         status=1, expect={"f": "data"}),
    case(with_umask("022", "install -d f/x e"), files={"f": "data"}, err="install: f: file exists\n",
         status=1, expect={"f": "data", "e": Dir(0o755)}),
    case(with_umask("022", "install -d l"), files={"l": Link("gone")}, err="install: l: file exists\n",
         status=1, expect={"l": Link("gone")}),
    # strip runs on the copy before the owner and the mode are set.
    case("install -s a b", files={"a": "x"}, setup=FAKE_STRIP, env={"PATH": "fake:/usr/bin:/bin"},
         expect={"b": File("x", 0o755), "strip.log": "-R .comment -R .note b\n600\n"}),
    case("install --strip -m 700 a d", files={"a": "x", "d/": Dir()}, setup=FAKE_STRIP,
         env={"PATH": "fake:/usr/bin:/bin"},
         expect={"d/a": File("x", 0o700), "strip.log": "-R .comment -R .note d/a\n600\n"}),
    case("install -s a b", files={"a": "x", "b": "old"}, setup=FAKE_STRIP, env={"PATH": "fake:/usr/bin:/bin"},
         expect={"b": File("x", 0o755)}, check=all_of(strip_saw(r"-R \.comment -R \.note \.install-\d+-[A-Za-z0-9]{12}\n600\n"),
                                                     holds(".", "a", "b", "fake", "strip.log")),
         name="install -s strips the new file before it replaces the old"),
    case("install -s a b", files={"a": "x"}, env={"PATH": "/nonexistent"},
         err="install: execvp failed!\n", expect={"b": File("x", 0o755)}),
    case("install -s a b", files={"a": "x", "/system/bin/strip": File('echo "$@" > /work/strip.log\n', 0o755)},
         sandbox=True, env={"PATH": None}, root_setup=system_shell(),
         expect={"b": File("x", 0o755), "strip.log": "-R .comment -R .note b\n"},
         name="install -s without PATH finds strip in the system directories"),
    case("install -s -m 640 -o 1234 a b", files={"a": "x", "b": "old"}, setup=RENAMING_STRIP,
         env={"PATH": "fake:/usr/bin:/bin"}, expect={"b": File("x", 0o640)},
         check=all_of(owned("b", 1234, 0), holds(".", "a", "b", "fake")),
         name="install -s: owner and mode go to the file that strip left"),
    # Another user who may write the directory swaps the new file's name for
    # a link while the copy is under way: owner and mode still go to the file made.
    case(swapped_while_read("install -o 1234 -g 5678 -m 4755 fifo d/t", r"^\.install-"),
         **dict(RACE, files=dict(RACE["files"], **{"d/t": "old"})),
         check=all_of(UNTOUCHED, attrs("d/away", mode=0o4755, uid=1234, gid=5678, follow=True)),
         name="install: a name swapped during the copy of a replacement"),
    case(swapped_while_read("install -m 644 fifo d/t", "^t$"), **RACE, check=UNTOUCHED,
         expect={"d/away": File("data\n", 0o644)}, name="install: a name swapped during the copy of a new file"),
    # Another user's names at the target (see FOREIGN_FILES): a FIFO swapped
    # for a link while install is held at its open, the folder above a
    # mount point swapped, a link to a root process's descriptor, to a
    # device, to a folder: nothing outside is written.
    case(held_at_open(["/bin/install", "-m", "644", "src", "/work/d/t"], "/work/d/t"), **FOREIGN,
         root_setup=HOST_SHELL_SETUP + " && " + FIFO_SWAPPED,
         expect={"d/t": File("new", 0o644), "d/away": Fifo()}, check=VICTIM,
         name="install: a FIFO at the target swapped for another user's link meanwhile"),
    case(held_at_open(["/bin/install", "src", "/work/s/d/t"], "/work/s/d/t"), **FOREIGN,
         root_setup=HOST_SHELL_SETUP + " && " + MOUNT_SWAPPED,
         root_after=MOUNTED_AFTER, expect={"real": "new", "s/d": Link("../elsewhere")}, check=ELSEWHERE,
         name="install: the folder above a mount point at the target swapped for a link meanwhile"),
    case("install src d/t", **FOREIGN, root_setup=HOLDER + " && " + planted("d", "ln -s /proc/$pid/fd/3 t"),
         expect={"d/t": File("new", 0o755)}, check=VICTIM,
         name="install onto another user's link to a root process's descriptor"),
    case("install src d/t", **FOREIGN, root_setup=FULL + " && " + planted("d", "ln -s ../full t"),
         expect={"d/t": File("new", 0o755)}, check=char_device("full", 0o666),
         name="install onto another user's link to a device"),
    case("install src d/t", **FOREIGN, root_setup=planted("d", "ln -s ../elsewhere t"),
         expect={"d/t": File("new", 0o755)}, check=holds("elsewhere", "t"),
         name="install onto another user's link to a folder"),
    # Passing names taken in advance are no obstacle.
    case(["sh", "-c", decoys("install") + "install a b"], files={"a": "new", "b": "old"}, expect={"b": "new"},
         check=holds_with_decoys(".", "install", "a", "b"), name="install: passing names taken in advance"),
    # A file bound over another is written in place and keeps its attributes.
    case("install -m 600 hosts s/d/t", files={"hosts": "new"}, sandbox=True, root_setup=MOUNTED,
         root_after=MOUNTED_AFTER, expect={"real": File("new", 0o644)}, check=holds("s/d", "t"),
         name="install onto a file bound over another writes into it"),
    # One bound from the folder's own file system can't be told from any
    # file there: the rename over it fails, and it stays as it was.
    case("install hosts bd/t", files={"hosts": "new", "bd/": Dir()}, sandbox=True, root_setup=BOUND, status=1,
         err="install: rename: bd/t: unknown error\n", expect={"real": "old and longer"}, check=holds("bd", "t"),
         name="install onto a file bound from its own file system keeps it"),
    # A name for standard output writes where standard output does.
    case(["sh", "-c", "echo head > log && install f /dev/stdout >> log"], files={"f": "data", "log": File("", 0o640)},
         expect={"log": File("head\ndata", 0o640)}, name="install to /dev/stdout that appends"),
    # The replacement keeps the old file's security label.
    case("install new other/t", files={"new": "new", "other/": Dir()}, sandbox=True,
         root_setup=OTHER + " && " + set_label("work/other/t", LABEL),
         root_after=save_label("work/other/t", "work/label") + " && cp -a $ROOT/work/other $ROOT/work/after",
         expect={"label": LABEL, "after/t": File("new", 0o755)}, check=holds("after", "t"),
         name="install over a labelled file keeps the label"),
    # A target that can't hold the copy: reported, and the status says so.
    case("install big full/x", files={"big": BIG, "full/": Dir()}, sandbox=True,
         root_setup="mount -t tmpfs -o size=64k none $ROOT/work/full",
         root_after="mkdir $ROOT/work/after && cp -a $ROOT/work/full/x $ROOT/work/after/",
         err="install: full/x: short write\n", status=1, expect={"after/x": File(ANY, 0o755)},
         check=partial_copy("after/x", BIG), name="install onto a full file system"),
    # A source with holes keeps them, and one cut short meanwhile takes no
    # more room than it holds.
    case("install sp small/sp", files={"small/": Dir()}, sandbox=True,
         root_setup=sparse_file("work/sp") + " && " + SMALL_FOR_SPARSE,
         root_after=sparse_report("work/small/sp", "work/report"), check=sparse_copy("report"),
         name="install of a file with holes keeps them"),
    case(shrunk_mid_copy("install long out", "long", 100000), files={"long": LONG},
         expect={"out": LONG[:100000]}, check=blocks_at_most("out", 512), timeout=120,
         name="a source cut short meanwhile takes no more room than it holds"),
]
run(cases)
