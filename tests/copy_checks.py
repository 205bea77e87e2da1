"""Checks of the copies that cp, mv, install, fcopy and tar make of a file:
that a source with holes keeps them, and that a copy cut short takes no
more room than what it wrote."""

import os
import shlex

from held_calls import held, pair


# A file of 64 MiB that holds three bytes of data, x at 1 MiB, y at 32 MiB
# and z at 40 MiB, and holes everywhere else; and a file system of 8 MiB
# at small/, which can hold its data but not its size.
SPARSE = ((1 << 20, b"x"), (32 << 20, b"y"), (40 << 20, b"z"))
SPARSE_SIZE = 64 << 20
SMALL_FOR_SPARSE = "mount -t tmpfs -o size=8m none $ROOT/work/small"


def sparse_file(path):
    """A root_setup snippet that makes path (under $ROOT) the sparse file."""
    writes = "; ".join("os.pwrite(f, bytes([%d]), %d)" % (b[0], at) for at, b in SPARSE)
    return ('python3 -c \'import os, sys; f = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644); '
            'os.ftruncate(f, %d); %s\' "$ROOT/%s"' % (SPARSE_SIZE, writes, path))


def sparse_report(path, into):
    """A root_after snippet that writes into the file into (under $ROOT)
    whether path (under $ROOT) holds the sparse file's bytes, and the KiB
    its blocks take."""
    return ('python3 -c \'import os, sys\nst = os.stat(sys.argv[1])\nwith open(sys.argv[1], "rb") as f:\n'
            '    got = f.read()\nwant = bytearray(%d)\nfor at, v in %r: want[at] = v\n'
            'open(sys.argv[2], "w").write("%%s %%d" %% (got == want, st.st_blocks // 2))\' "$ROOT/%s" "$ROOT/%s"'
            % (SPARSE_SIZE, tuple((at, b[0]) for at, b in SPARSE), path, into))


def sparse_copy(report):
    """A check that the report of sparse_report says the copy holds the
    sparse file's bytes in no more than 64 KiB of blocks."""
    def check(work):
        with open(os.path.join(work, report)) as f:
            same, kib = f.read().split()
        if same != "True":
            return "the copy's bytes differ"
        return None if int(kib) <= 64 else "the copy takes %s KiB" % kib
    return check


def shrunk_mid_copy(command, source, size):
    """A command line: command copies source (a regular file in the folder
    it starts in), held just before its first call that reads the data
    (the first of those calls on source) while source is cut to size
    bytes; then it goes on."""
    calls = "read,pread64,readv,preadv,copy_file_range,sendfile,splice"
    return held(shlex.split(command), calls, [pair(".", "truncate -s %d %s" % (size, shlex.quote(source)), root=True)],
                trace="../trace", options=["-P", "{cwd}/" + source, "-e", "trace=" + calls])


def blocks_at_most(path, kib):
    """A check that path takes no more than kib KiB of blocks."""
    def check(work):
        got = os.lstat(os.path.join(work, path)).st_blocks // 2
        return None if got <= kib else "%s takes %d KiB" % (path, got)
    return check
