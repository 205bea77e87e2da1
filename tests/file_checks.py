"""Checks of what a file tool left behind (the type, mode, owner, times and
bytes of a file, the names beside it), for the tables of the tools that make
or replace files (cp, mv, install, ln, fcopy, mknod, tar, uudecode, chown),
and the snippets of the rows that swap a name while a tool works."""

import json
import os
import shlex
import stat

from harness import Dir, File
from held_calls import held, held_shell, pair


def attrs(path, mode=None, uid=None, gid=None, mtime=None, atime=None, content=None,
          kind=None, rdev=None, follow=False):
    """A check that path (inside the work directory) has these attributes:
    the file type kind (stat.S_IFCHR, ...), the permission bits mode, the
    owner uid and group gid, the times mtime and atime in whole seconds, the
    device numbers rdev = (major, minor) and the bytes content.  The status
    is the name's own, or with follow that of what its links lead to; it is
    taken before the content is read, so atime is the tool's."""
    def check(work):
        full = os.path.join(work, path)
        try:
            st = os.stat(full) if follow else os.lstat(full)
        except OSError as e:
            return "%s: %s" % (path, e.strerror)
        if kind is not None and stat.S_IFMT(st.st_mode) != kind:
            return "%s: file type %o, expected %o" % (path, stat.S_IFMT(st.st_mode), kind)
        if mode is not None and stat.S_IMODE(st.st_mode) != mode:
            return "%s: mode %o, expected %o" % (path, stat.S_IMODE(st.st_mode), mode)
        if (uid is not None and st.st_uid != uid) or (gid is not None and st.st_gid != gid):
            return "%s: owner %d:%d, expected %s:%s" % (path, st.st_uid, st.st_gid,
                                                       "*" if uid is None else uid, "*" if gid is None else gid)
        for label, got, want in (("mtime", st.st_mtime_ns, mtime), ("atime", st.st_atime_ns, atime)):
            if want is not None and got != want * 10**9:
                return "%s: %s %d ns, expected %d s" % (path, label, got, want)
        if rdev is not None and (os.major(st.st_rdev), os.minor(st.st_rdev)) != rdev:
            return "%s: device %d,%d, expected %d,%d" % (path, os.major(st.st_rdev),
                                                         os.minor(st.st_rdev), *rdev)
        if content is not None:
            with open(full, "rb") as f:
                got = f.read()
            if got != content:
                return "%s: content %r, expected %r" % (path, got[:200], content[:200])
        return None
    return check


def not_mtime(path, when):
    """A check that path does not have the time when (whole seconds) as its
    mtime: the source's time was not passed on."""
    def check(work):
        st = os.lstat(os.path.join(work, path))
        return "%s kept the source's mtime" % path if st.st_mtime_ns == when * 10**9 else None
    return check


def char_device(path, mode=None):
    """A check that path is still a character device (of this mode)."""
    return attrs(path, kind=stat.S_IFCHR, mode=mode)


def owned(path, uid, gid):
    """A check that path (links followed) has this owner and group."""
    return attrs(path, uid=uid, gid=gid, follow=True)


def holds(folder, *names):
    """A check that folder (in the work directory) holds just these names:
    no passing name of a replacement is left behind."""
    def check(work):
        got = sorted(os.listdir(os.path.normpath(os.path.join(work, folder))))
        return None if got == sorted(names) else "%s holds %s" % (folder, got)
    return check


def partial_copy(path, data):
    """A check that path holds a beginning of data, but not all of it."""
    def check(work):
        with open(os.path.join(work, path), "rb") as f:
            got = f.read()
        if len(got) >= len(data) or not data.startswith(got):
            return "%s holds %d bytes, not a beginning of the %d" % (path, len(got), len(data))
        return None
    return check


def decoys(tag, count=1000):
    """A shell snippet that makes the passing names .<tag>-<pid>-0 to
    .<tag>-<pid>-<count - 1> of the process that then execs the tool."""
    return 'i=0; while [ $i -lt %d ]; do : > .%s-$$-$i; i=$((i+1)); done; exec ' % (count, tag)


def holds_with_decoys(folder, tag, *names, count=1000):
    """A check that folder holds just these names besides the untouched
    decoys that decoys(tag) made."""
    def check(work):
        full = os.path.normpath(os.path.join(work, folder))
        got = sorted(os.listdir(full))
        made = [n for n in got if n.startswith("." + tag + "-") and n.rsplit("-", 1)[1].isdigit()]
        rest = sorted(set(got) - set(made))
        if len(made) != count or rest != sorted(names):
            return "%s holds %d decoys and %s" % (folder, len(made), rest)
        for n in made:
            if os.path.getsize(os.path.join(full, n)):
                return "decoy %s was written" % n
        return None
    return check


def swapped_while_read(command, pattern):
    """A command line: command reads the FIFO fifo, which gives no data
    until uid 1000 has moved the first entry of d whose name matches the
    extended regex pattern (the file the tool made) to d/away and put a
    link to ../victim in its place; then the data comes and the tool goes on."""
    script = ('%s & exec 3>fifo; until n=$(ls -A d | grep -m1 -E %s); do sleep 0.01; done; '
              'setpriv --reuid=1000 --regid=1000 --clear-groups sh -c '
              '\'mv "d/$1" d/away && ln -s ../victim "d/$1"\' - "$n"; '
              'echo data >&3; exec 3>&-; wait $!') % (command, shlex.quote(pattern))
    return ["sh", "-c", script]


def set_label(path, label):
    """A root_setup snippet that gives path (under $ROOT) a security label."""
    return ('python3 -c \'import os, sys; os.setxattr(sys.argv[1], "security.selinux", sys.argv[2].encode() + b"\\0")\' '
            '"$ROOT/%s" %s' % (path, shlex.quote(label)))


def save_label(path, into):
    """A root_after snippet that writes the security label of path (or
    "none") into the file into, both under $ROOT."""
    return ('python3 -c \'import os, sys\ntry: v = os.getxattr(sys.argv[1], "security.selinux").rstrip(b"\\0")\n'
            'except OSError: v = b"none"\nopen(sys.argv[2], "wb").write(v)\' "$ROOT/%s" "$ROOT/%s"' % (path, into))


def swapped_mid_walk(command):
    """A shell script that runs command (a tree walk from d, as root) and,
    while the tool is held just after it has read the names of d/sub (its
    second read of that folder, at their end), has user 1000 rename d/sub
    to d/old and plant a link d/sub to ../out in its place; then lets the
    tool go on.  The script fails (status 90, 91) when the tool was not
    held there, or made any call on files after it before the swap was
    done."""
    return held_shell(command, "getdents64", [pair(r"^(\d+ +)?getdents64\(", "mv d/sub d/old && ln -s ../out d/sub",
                                                   skip=3)],
                      where="out", options=["-e", "trace=%file,%desc"])


# Where swapped_when_held leaves its swaps for the driver of held_at_open
# and held_at_link_read (inside the fixture root).
HOLD_PLAN = "/.hold-plan"


def held_at_open(args, target):
    """A sandbox command line: args run under the host's strace (the case's
    root_setup holds HOST_SHELL_SETUP), each open of target (an absolute
    path, which strace takes as it is) or of its last component (as opened
    in its folder) held until the swap of swapped_when_held is done (or,
    for an open it is not about, let go at once); the calls go to
    /work/trace."""
    return held(list(args), "open,openat", trace="/work/trace", plan=HOLD_PLAN,
                options=["-P", target, "-P", os.path.basename(target), "-e", "trace=open,openat"])


def held_at_link_read(args):
    """As held_at_open, with each read of a link's text held instead."""
    return held(list(args), "readlink,readlinkat", trace="/work/trace", plan=HOLD_PLAN,
                options=["-e", "trace=readlink,readlinkat"])


# The trace line of held_at_link_read's read of the link t, by its name in
# its folder or through a descriptor of the link itself.
LINK_T_READ = r'readlinkat\([0-9]+, "(t)?",'


def swapped_when_held(folder, script, name="t", held=None):
    """A root_setup line (after a newline): once the tool of held_at_open
    is held at an open for writing (not a creation) of a name whose last
    component is name (or at a call whose trace line matches the
    expression held, not a creation either), uid 1000 runs the shell
    snippet script in $ROOT/work/folder; then the tool goes on."""
    swap = pair(held or '"([^"]*/)?%s", O_WRONLY' % name, script, exclude="O_CREAT", cwd="/work/" + folder)
    return "printf '%%s\\n' %s >> \"$ROOT%s\";" % (shlex.quote(json.dumps(swap)), HOLD_PLAN)


def planted(folder, command):
    """A root_setup snippet: folder (under $ROOT/work) becomes uid 1000's,
    who runs the shell snippet command in it (ln -s ..., mkfifo ...)."""
    return ("chown 1000 $ROOT/work/%s && (cd $ROOT/work/%s && setpriv --reuid=1000 --regid=1000"
            " --clear-groups sh -c %s)" % (folder, folder, shlex.quote(command)))


# The rows where another user puts names at the target: d (and other, a
# file system of its own, where a row mounts one) belong to uid 1000, who
# plants a link or FIFO there beforehand or swaps one in while the tool is
# held at its open of the target; victim, elsewhere/t and full (a device
# that takes no data) are root's and must stay as they are.
FOREIGN_FILES = {"victim": File("secret and longer", 0o600), "d/": Dir(), "elsewhere/t": File("secret", 0o600)}
VICTIM = attrs("victim", mode=0o600, uid=0, gid=0, content=b"secret and longer")
ELSEWHERE = attrs("elsewhere/t", mode=0o600, uid=0, gid=0, content=b"secret")
FULL = "mknod -m 666 $ROOT/work/full c 1 7"
# A root process that holds victim open, only for reading, as a daemon
# may; $pid is its process, also written to $ROOT/pid.  A root_setup line
# of its own.
HOLDER = ("sleep 600 3<$ROOT/work/victim >/dev/null 2>&1 & pid=$! && export pid && echo $pid > $ROOT/pid &&"
          " until [ -e /proc/$pid/fd/3 ]; do sleep 0.01; done")
# s/d/t is a mount point: m/real, of a file system of its own, bound over
# it; s is uid 1000's.  MOUNTED_AFTER copies m/real out to real.
MOUNTED = ("mkdir -p $ROOT/work/m $ROOT/work/s/d && mount -t tmpfs none $ROOT/work/m"
           " && printf 'old and longer' > $ROOT/work/m/real && touch $ROOT/work/s/d/t"
           " && mount --bind $ROOT/work/m/real $ROOT/work/s/d/t && chown 1000 $ROOT/work/s")
MOUNTED_AFTER = "cp $ROOT/work/m/real $ROOT/work/real"
# Root_setup lines for the rows of held_at_open: d/t, a FIFO that uid 1000
# made, is swapped for a link to ../victim once the tool is held at its open
# for writing; or the folder above the mount point s/d/t for a link to
# elsewhere.
FIFO_SWAPPED = planted("d", "mkfifo t") + "\n" + swapped_when_held("d", "mv t away && ln -s ../victim t")
MOUNT_SWAPPED = MOUNTED + "\n" + swapped_when_held("s", "mv d away && ln -s ../elsewhere d")


STOPPED = r"""{command} &
pid=$!
exec 3>fifo
printf '{feed}' >&3
n=0
until ls -A | grep -q '^\.{tag}-'; do n=$((n+1)); [ $n -lt 6000 ] || exit 90; sleep 0.01; done
if [ -n "{first}" ]; then kill -{first} $pid; sleep 0.2; ls -A | grep -c '^\.{tag}-'; fi
kill -{signal} $pid
wait $pid
echo $?
"""


def stopped_mid_write(command, tag, signal, feed="", first=""):
    """A command line: command (a shell line, run in the background) writes
    a replacement while it reads the FIFO fifo, which the row holds open
    once feed is written to it; when the passing name (".<tag>-") is
    there, the signal goes to it, and what ended it is printed (128 and the
    signal).  With first, that signal goes first (ignored by a background
    job), and how many passing names are there 0.2 seconds after it."""
    return ["sh", "-c", STOPPED.format(command=command, tag=tag, signal=signal, feed=feed, first=first)]
