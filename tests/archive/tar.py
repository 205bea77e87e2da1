"""tar: creating, listing and extracting archives, the compressor pipe, and
archives exchanged with GNU tar.  Every case runs in the sandbox: tar reads
the user and group files and extracts wherever an archive says."""

import io
import os
import random
import stat
import tarfile

from copy_checks import blocks_at_most
from file_checks import LINK_T_READ, attrs, held_at_link_read, swapped_when_held
from harness import ANY, all_of, MISSING, Dir, Fifo, File, Link, case, run, same_file

T = 1000000000                      # the stamp given to every fixture file
WHEN = "2001-09-09 01:46:40"        # T in UTC, as the long listing shows it
BLOCK = 512
RECORD = 10240

# ---- building archives byte by byte ----

FIELDS = [("name", 100), ("mode", 8), ("uid", 8), ("gid", 8), ("size", 12), ("mtime", 12),
          ("chksum", 8), ("typeflag", 1), ("linkname", 100), ("magic", 8), ("uname", 32),
          ("gname", 32), ("devmajor", 8), ("devminor", 8), ("prefix", 155), ("pad", 12)]
GNU_MAGIC = b"ustar  \0"
POSIX_MAGIC = b"ustar\x0000"


def octal(v, width):
    return ("%0*o" % (width - 1, v)).encode() + b"\0"


def header(name, typeflag="0", size=0, mode=0o644, uid=0, gid=0, mtime=T, linkname="",
           magic=GNU_MAGIC, uname="0", gname="0", devmajor=b"", devminor=b"", prefix=b"",
           chksum=None):
    """One header block; numbers are written as tar writes them, bytes as given."""
    values = dict(name=name, mode=mode, uid=uid, gid=gid, size=size, mtime=mtime,
                  chksum=b" " * 8, typeflag=typeflag, linkname=linkname, magic=magic,
                  uname=uname, gname=gname, devmajor=devmajor, devminor=devminor,
                  prefix=prefix, pad=b"")
    out = b""
    for key, width in FIELDS:
        v = values[key]
        if isinstance(v, int):
            v = octal(v, width)
        elif isinstance(v, str):
            v = v.encode()
        out += v[:width].ljust(width, b"\0")
    if chksum is None:
        chksum = ("%06o" % sum(out)).encode() + b"\0 "
    return out[:148] + chksum + out[156:]


def pad(data):
    return data + b"\0" * (-len(data) % BLOCK)


def member(name, data=b"", typeflag="0", **kw):
    kw.setdefault("size", len(data))
    return header(name, typeflag, **kw) + pad(data)


def long_record(typeflag, text, mode=0o644, mtime=T):
    """A long-name ('L') or long-link ('K') record as tar writes it."""
    text = text.encode() if isinstance(text, str) else text
    return header("././@LongLink", typeflag, size=len(text), mode=mode, mtime=mtime, uname="",
                  gname="", devmajor=b"0000000\0", devminor=b"0000000\0") + pad(text)


def corrupt(data, at, byte):
    """data with one byte changed after its checksum was made."""
    return data[:at] + byte + data[at + 1:]


def resummed(block, form="%06o\0 ", signed=False):
    """A header with its checksum made again: written in another form, or
    adding the bytes as signed values, as old writers did."""
    blank = block[:148] + b" " * 8 + block[156:]
    total = sum(b - 256 if signed and b > 127 else b for b in blank)
    return block[:148] + (form % total).encode().ljust(8, b" ") + block[156:]


def archive(*members):
    body = b"".join(members)
    return body + b"\0" * (RECORD - len(body) % RECORD)


def parse(data):
    """The members of an archive: name, link target, type, mode and data."""
    found, at, pending = [], 0, {}
    while at + BLOCK <= len(data):
        h = data[at:at + BLOCK]
        at += BLOCK
        if h == bytes(BLOCK):
            break
        size = int(h[124:136].split(b"\0")[0] or b"0", 8)
        body = data[at:at + size]
        at += -(-size // BLOCK) * BLOCK
        kind = h[156:157]
        if kind in (b"L", b"K"):
            pending[kind] = body.rstrip(b"\0")
            continue
        found.append(dict(name=pending.pop(b"L", h[:100].split(b"\0")[0]).decode(),
                          link=pending.pop(b"K", h[157:257].split(b"\0")[0]).decode(),
                          type=kind.decode(), mode=int(h[100:108].split(b"\0")[0], 8),
                          data=body if kind in (b"0", b"\0") else b""))
    return found


FIELD_AT = []
for _name, _width in FIELDS:
    FIELD_AT += [_name] * _width


def same_bytes(want):
    """Compares an archive with the expected one, naming the first difference."""
    def check(got):
        if got == want:
            return None
        for i, (a, c) in enumerate(zip(got, want)):
            if a != c:
                blk, off = divmod(i, BLOCK)
                return "differs at byte %d (block %d, field %s): %r, expected %r" % (
                    i, blk, FIELD_AT[off], got[i:i + 12], want[i:i + 12])
        return "length %d, expected %d" % (len(got), len(want))
    return check


def line(mode, owner, gap, size, name, when=WHEN):
    """A long listing line; gap is the number of blanks between owner and size."""
    return "%s %s%s%s %s %s\n" % (mode, owner, " " * gap, size, when, name)


def archive_file(path, want):
    """check: the archive written to path (below the work directory) is want."""
    def check(work):
        if not os.path.exists(os.path.join(work, path)):
            return "no archive %s" % path
        return same_bytes(want)(open(os.path.join(work, path), "rb").read())
    return check


# ---- fixtures ----

# Every fixture file gets the same mode rules and the time T; cmds run first.
def stamp(cmds=""):
    return ("cd $ROOT; chmod -R u=rwX,go=rX work; %s\n"
            "find work tmp -exec touch -h -d @%d {} +" % (cmds or ":", T))


# The host's /usr, read-only, for cases that run a shell, GNU tar or a compressor.
USR = ("mkdir -p $ROOT/usr; mount --rbind /usr $ROOT/usr; mount -o remount,bind,ro $ROOT/usr;"
       " for l in lib lib64; do if [ -L /$l ]; then ln -sfn \"$(readlink /$l)\" $ROOT/$l;"
       " elif [ -d /$l ] && [ ! -e $ROOT/$l ]; then mkdir $ROOT/$l; mount --rbind /$l $ROOT/$l; fi; done")
SH = "/usr/bin/sh"
SHELL_PATH = {"PATH": "/bin:/usr/bin"}


def sh(script, **kw):
    """A shell pipeline in the sandbox; "tar" is ours, /usr/bin/tar GNU tar."""
    kw["root_setup"] = USR + "\n" + kw.get("root_setup", "")
    env = dict(SHELL_PATH)
    env.update(kw.pop("env", {}))
    return case([SH, "-c", script], sandbox=True, env=env, **kw)


def tcase(args, **kw):
    return case(args, sandbox=True, **kw)


# A compressor stand-in: notes its name and arguments, then passes the bytes on.
FAKE = File("#!/usr/bin/sh\necho \"${0##*/} $*\" >> /work/log\nexec /usr/bin/cat\n", 0o755)
FAKE_ENV = {"PATH": "/work/fk:/bin:/usr/bin"}
# Compressors that fail: after reading all, or at once without reading.
FAILS = File("#!/usr/bin/sh\n/usr/bin/cat > /dev/null; exit 3\n", 0o755)
QUITS = File("#!/usr/bin/sh\nexit 4\n", 0o755)
OLD = File("old archive", 0o640)
# Bytes that no compressor makes smaller.
NOISE = random.Random(1).randbytes(300000)

USAGE = "usage: tar czvf file.tar.gz filename...\n       tar xzvUf file.tar.gz\n"
PASSWD = ("root:x:0:0::/:/bin/sh\nbob:x:1000:1000::/:/bin/sh\nalice:x:1000:1000::/:/bin/sh\n"
          "ten:x:10a:0::/:/bin/sh\nnone:x::0::/:/bin/sh\nshort:x:20:20\n")
GROUP = "root:x:0:\nstaff:x:1000:\nusers:x:1000:alice\n"

HELLO = b"hello\n"
BYTES_40K = bytes(range(250)) * 160
# Members past the size read in one piece, in bytes that show any shift.
LARGE = bytes(range(251)) * 1200 + b"end"
HUGE = bytes(range(241)) * 5000
EIGHT_MIB = bytes(range(256)) * 32768
F = member("f", HELLO)                         # a regular file f holding HELLO
DIR = dict(mode=0o40755)
N100, N101 = "n" * 100, "m" * 101
N512 = "a" * 255 + "/" + "b" * 254 + "/c"
TARGET150 = "t" * 150
SUBDIRS = "/".join("d%d" % i for i in range(20))


BIG = 2 ** 31 + 4003


# Run inside the sandbox, where the tmpfs holding the archive is mounted.
BIG_CHECK = """import os
size, want_header = %(size)d, %(header)r
data_end = 512 + size
total = data_end + (-data_end %% 512)
total += 10240 - total %% 10240
got = os.path.getsize("a.tar")
with open("a.tar", "rb") as f:
    head = f.read(512)
    f.seek(data_end - 3)
    tail = f.read()
if got != total:
    print("archive of %%d bytes, expected %%d" %% (got, total))
elif head != want_header:
    print("header %%r" %% head)
elif tail != b"end" + bytes(total - data_end):
    print("tail %%r" %% tail[:20])
else:
    print("ok")
"""


# Runs tar with its archive going into a one-page pipe, and cuts the file
# "big" to half its size as soon as its header has come through: tar has
# then sent at most a few pages of its data, far less than the half.
SHRINK = """import fcntl, os, subprocess
r, w = os.pipe()
fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ
tar = subprocess.Popen(["tar", "cf", "-", "a", "big", "z"], stdout=w)
os.close(w)
with open("a.tar", "wb") as out:
    while True:
        block = b""
        while len(block) < 512:
            got = os.read(r, 512 - len(block))
            if not got:
                break
            block += got
        if not block:
            break
        out.write(block)
        if block[:4] == b"big\\0" and block[257:262] == b"ustar":
            os.truncate("big", %(half)d)
print("status", tar.wait(), flush=True)
"""
SHRINK_DATA = bytes(range(256)) * 4096
SHRUNK = archive(member("a", b"a"), header("big", size=len(SHRINK_DATA)),
                 SHRINK_DATA[:len(SHRINK_DATA) // 2] + bytes(len(SHRINK_DATA) // 2), member("z", b"z"))
SYS_FILE = "/sys/devices/system/cpu/online"


def sys_file_padded(work):
    """check: a.tar holds the system file as far as it reads, then zeros up
    to the size the file claims (its time and so the checksum aside)."""
    size = os.stat(SYS_FILE).st_size
    text = open(SYS_FILE, "rb").read()
    want = archive(header("online", size=size, mode=0o444) + text + bytes(size - len(text)),
                   member("z", b"z"))

    def no_time(data):
        return data[:136] + bytes(20) + data[156:]
    return same_bytes(no_time(want))(no_time(open(os.path.join(work, "a.tar"), "rb").read()))


def only(folder, *names):
    """check: folder (below the work directory) holds these names and no
    other, so no passing name was left behind."""
    def check(work):
        got = sorted(os.listdir(os.path.join(work, folder)))
        return None if got == sorted(names) else "%s holds %r" % (folder, got)
    return check


def not_there(unlinks, name):
    """What U says of a member that does not exist yet."""
    return 'Could not delete file "%s": No such file or directory\n' % name if unlinks else ""


def tree(top):
    """What a tree holds: type, mode, times of files, contents, targets, links."""
    entries, inodes = {}, {}
    for base, dirs, files in os.walk(top):
        for n in sorted(dirs + files):
            p = os.path.join(base, n)
            rel = os.path.relpath(p, top)
            st = os.lstat(p)
            e = [stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode)]
            if stat.S_ISREG(st.st_mode):
                e += [open(p, "rb").read(), st.st_mtime]
                inodes.setdefault(st.st_ino, []).append(rel)
            elif stat.S_ISLNK(st.st_mode):
                e.append(os.readlink(p))
            elif stat.S_ISDIR(st.st_mode):
                e.append(st.st_mtime)
            entries[rel] = e
    return entries, sorted(sorted(v) for v in inodes.values())


def same_tree(a, b, dir_times=True):
    """check: the trees a and b (below the work directory) hold the same."""
    def check(work):
        (ea, la), (eb, lb) = tree(os.path.join(work, a)), tree(os.path.join(work, b))
        if not ea:
            return "%s is empty" % a
        if not dir_times:
            for e in list(ea.values()) + list(eb.values()):
                if e[0] == stat.S_IFDIR:
                    e.pop()
        for k in sorted(set(ea) | set(eb)):
            if ea.get(k) != eb.get(k):
                return "%s: %.300r, expected %.300r" % (k, eb.get(k), ea.get(k))
        return None if la == lb else "hard links %r, expected %r" % (lb, la)
    return check


# A tree that uses every kind of member that a directory walk can give.
TREE = {"d/f": File(HELLO), "d/run.sh": File(b"#!/bin/sh\n", 0o755),
        "d/sub/" + "n" * 120: File(b"long name\n"), "d/gone": Link("nowhere"),
        "d/p": Fifo(), "d/empty/": Dir(), "d/big": File(bytes(range(256)) * 300),
        "l": Link("d/f"), "ll": Link(TARGET150)}
TREE_SETUP = stamp("chmod 640 work/d/f; ln work/d/f work/d/h; chmod 750 work/d/sub")
# GNU tar keeps links inside a tree as links; ours follows them (see d/rel).
TREE_GNU = dict(TREE, **{"d/rel": Link("f")})

# Modes for the long listing, one member each.
# Seconds of 2025 around the default summer time: mid-January, the second
# Sunday of March and the first of November some hours after the change,
# mid-July (UTC 12:00, 06:30, 12:00, 03:00).
ZONE_TIMES = [("winter", 1736942400), ("spring", 1741501800), ("summer", 1752580800),
              ("autumn", 1762052400)]
LISTING = archive(
    member("f", b"x" * 1234, uname="root", gname="root"),
    member("x", mode=0o755, uname="root", gname="root"),
    member("d/", typeflag="5", mode=0o755, uname="root", gname="root"),
    member("l", typeflag="2", mode=0o777, linkname="f", uname="root", gname="root"),
    member("s", mode=0o4755, uname="root", gname="root"),
    member("g", mode=0o2644, uname="root", gname="root"),
    member("t", mode=0o1644, uname="root", gname="root"),
    member("h", typeflag="1", linkname="f", uname="root", gname="root"),
    member("c", typeflag="3", devmajor=b"210\0", devminor=b"12\0", uname="root", gname="root"),
    member("n", uname="", gname="", uid=5, gid=6),
    member("o", uname="averylongusername", gname="", gid=7),
    member("p", typeflag="6", uname="root", gname="root"))
LISTING_LONG = "".join([
    line("-rw-r--r--", "root/root", 2, "1234", "f"),
    line("-rwxr-xr-x", "root/root", 5, "0", "x"),
    line("drwxr-xr-x", "root/root", 5, "0", "d/"),
    line("lrwxrwxrwx", "root/root", 5, "0", "l -> f"),
    line("-rwsr-xr-x", "root/root", 5, "0", "s"),
    line("-rw-r-Sr--", "root/root", 5, "0", "g"),
    line("-rw-r--r--", "root/root", 5, "0", "t"),
    line("-rw-r--r--", "root/root", 5, "0", "h link to f"),
    line("crw-r--r--", "root/root", 1, "136,10", "c"),
    line("-rw-r--r--", "5/6", 12, "0", "n"),
    line("-rw-r--r--", "averylongusername/7", 6, "0", "o"),
    line("prw-r--r--", "root/root", 16, "0", "p")])

# Names, a link target and an owner that would drive a terminal, a name
# that is no UTF-8, and one that is.
ESCAPES = archive(member(b"t\x1b]0;owned\x07x"), member(b"\xff\xc3"),
                  member("l\u00e9", typeflag="2", mode=0o777, linkname=b"\x1b[2J\xc2\x9b1m",
                         uname="\x1b[31m"))
ESCAPES_SHOWN = (line("-rw-r--r--", "0/0", 8, "0", "t?]0;owned?x")
                 + line("-rw-r--r--", "0/0", 8, "0", "??")
                 + line("lrwxrwxrwx", "?[31m/0", 5, "0", "l\u00e9 -> ?[2J??1m"))
ESCAPES_RAW = (line("-rw-r--r--", "0/0", 8, "0", "t\x1b]0;owned\x07x").encode()
               + line("-rw-r--r--", "0/0", 8, "0", "").encode()[:-1] + b"\xff\xc3\n"
               + line("lrwxrwxrwx", "\x1b[31m/0", 5, "0", "l\u00e9 -> ").encode()[:-1]
               + b"\x1b[2J\xc2\x9b1m\n")

BASE256 = line("-rw-r--r--", "3000000/0", 5, "0", "u") + line("-rw-r--r--", "0/0", 11, "0", "n", "1969-12-31 23:58:20")

# 1900-01-01 and a user and group id beyond 7 octal digits, on a tmpfs,
# which keeps times that far back.
EARLY_SETUP = ("mount -t tmpfs none $ROOT/work/t; cd $ROOT/work/t; touch -d @-2208988800 old;"
               " : > u; chown 3000000:3000001 u; touch -d @%d u" % T)
EARLY_LONG = (line("-rw-r--r--", "0/0", 8, "0", "old", "1900-01-01 00:00:00")
              + line("-rw-r--r--", "3000000/3000001", 5, "0", "u"))

# ---- archives in the POSIX interchange (pax) format, as Python writes them ----

def pax_member(name, data=b"", kind=tarfile.REGTYPE, mode=0o644, pax=None, **kw):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.mtime = kind, mode, T
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    for k, v in kw.items():
        setattr(info, k, v)
    info.pax_headers = pax or {}
    return info, data


def pax_archive(*members, globals=None):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT,
                      pax_headers=globals or {}) as t:
        for info, data in members:
            t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


PAX_NAME = "d/" + "n" * 150
PAX_LINK = "t" * 150
PAX = pax_archive(
    pax_member(PAX_NAME, HELLO),
    pax_member("l", kind=tarfile.SYMTYPE, mode=0o777, linkname=PAX_LINK),
    pax_member("h", kind=tarfile.LNKTYPE, linkname=PAX_NAME),
    pax_member("u", uid=3000000, gid=3000001, mtime=-99.5),
    pax_member("p", kind=tarfile.FIFOTYPE, uname="nobody", gname="root", uid=5, gid=6,
               pax={"uname": "alice", "gname": "staff"}),
    globals={"comment": "for everyone"})
PAX_LONG = "".join([
    line("-rw-r--r--", "0/0", 8, "6", PAX_NAME),
    line("lrwxrwxrwx", "0/0", 8, "0", "l -> " + PAX_LINK),
    line("-rw-r--r--", "0/0", 8, "0", "h link to " + PAX_NAME),
    line("-rw-r--r--", "3000000/3000001", 5, "0", "u", "1969-12-31 23:58:20"),
    line("prw-r--r--", "alice/staff", 9, "0", "p")])


def with_size_field(data, name, size):
    """A pax archive whose member name has size in its own header's field."""
    at = 0
    while data[at:at + len(name) + 1] != name.encode() + b"\0" or data[at + 156:at + 157] == b"x":
        at += BLOCK
    block = data[at:at + 124] + octal(size, 12) + data[at + 136:at + BLOCK]
    return data[:at] + resummed(block) + data[at + BLOCK:]


# The member's data size comes from its extended header alone.
PAX_SIZED = with_size_field(pax_archive(pax_member("s", HELLO, pax={"size": "6"}),
                                        pax_member("f", HELLO)), "s", 0)


def pax_record(data, kind="x"):
    return header("././@PaxHeader", kind, size=len(data)) + pad(data)


def pax_text(key, value):
    """One record of an extended header, its length counting itself."""
    body = " %s=%s\n" % (key, value)
    for digits in range(1, 5):
        if len(str(len(body) + digits)) == digits:
            return (str(len(body) + digits) + body).encode()


# Lengths that don't hold, a record without '=', numbers that are none or don't fit.
PAX_BAD = [b"zz path=a\n", b"30 path=a\n", b"9 pathab\n", pax_text("path", "a")[:-1] + b"x",
           pax_text("size", "1x"), pax_text("uid", "-1"), pax_text("gid", "4294967296"),
           pax_text("mtime", "x")]

# A tree with a file whose path outgrows 4096 bytes (its directory's path
# does not), and a hard link to that file: made and examined through
# descriptors, since no path can name them.
# Files with holes, and GNU tar's archives of them in each of its sparse
# forms: each is extracted with the same bytes, its holes kept, and listed
# with its own name and size.  "sp" has a piece larger than one read, and
# a file stands in its place before, bigger and full of other bytes;
# "many" has more pieces than the old form's header holds and ends in
# data; "hole" holds nothing but its size.
SPARSE = """import os, sys
FILES = {"sp": (1 << 20, [(4096, b"a" * 100), (700000, bytes(range(256)) * 800)]),
         "many": (40 * 8192 + 10, [(i * 8192 + 4096, b"%%04d" %% i * 8) for i in range(40)]
                  + [(40 * 8192, b"end of it!")]),
         "hole": (65536, [])}
if sys.argv[1] == "make":
    for name, (size, pieces) in FILES.items():
        with open(name, "wb") as f:
            f.truncate(size)
            for at, data in pieces:
                f.seek(at)
                f.write(data)
        os.utime(name, (%(t)d, %(t)d))
    os.mkdir("out")
    with open("out/sp", "wb") as f:
        f.write(b"Z" * (3 << 20))
    sys.exit()
for name in FILES:
    got, source = os.stat("out/" + name).st_blocks, os.stat(name).st_blocks
    if open(name, "rb").read() != open("out/" + name, "rb").read():
        sys.exit(name + ": other bytes")
    if got > source + 16:
        sys.exit("%%s: %%d blocks where the source has %%d: its holes filled" %% (name, got, source))
print("ok")
""" % {"t": T}
SPARSE_FORMS = ["--format=gnu", "--format=pax --sparse-version=0.0", "--format=pax --sparse-version=0.1",
                "--format=pax --sparse-version=1.0"]
SPARSE_LIST = (line("-rw-r--r--", "0/0", 4, "1048576", "sp") + line("-rw-r--r--", "0/0", 5, "327690", "many")
               + line("-rw-r--r--", "0/0", 6, "65536", "hole"))


def sparse_map(size, pieces, extended=0):
    """The header field of typeflag 'S' from the map on: the pieces, the
    extension flag and the file's size."""
    body = b"".join(octal(at, 12) + octal(n, 12) for at, n in pieces)
    return bytes(41) + body.ljust(96, b"\0") + bytes([extended]) + octal(size, 12)


DEEP = """import os, sys
NAME, DEPTH, FILE = "d" * 250, 16, "f" * 250

def down(top):
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(DEPTH):
        if sys.argv[1] == "make":
            os.mkdir(NAME, dir_fd=fd)
        next_fd = os.open(NAME, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = next_fd
    return fd

if sys.argv[1] == "make":
    os.mkdir("deep")
    fd = down("deep")
    with open(os.open(FILE, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
        f.write(b"deep\\n")
    os.link(FILE, "z", src_dir_fd=fd)
    sys.exit()
names = ["deep"] + ["deep" + ("/" + NAME) * (i + 1) for i in range(DEPTH)]
names += [names[-1] + "/" + FILE, "z"]
listed = open("list").read().split("\\n")[:-1]
if listed != names:
    sys.exit("listed %d names, %r..." % (len(listed), [n[-20:] for n in listed]))
fd = down("out/deep")
st = os.stat(FILE, dir_fd=fd)
if len(names[-2]) <= 4096 or open(os.open(FILE, os.O_RDONLY, dir_fd=fd), "rb").read() != b"deep\\n":
    sys.exit("deep file's content")
if os.stat("out/z").st_ino != st.st_ino:
    sys.exit("z is not a hard link of the deep file")
print("ok")
"""

cases = [
    # ---- the command line ----
    tcase("tar", err=USAGE, status=1),
    tcase("tar vcf a.tar f", err="unknown command, expected [ctx]\n", status=1,
          expect={"a.tar": MISSING}),
    tcase(["tar", ""], err="unknown command, expected [ctx]\n", status=1),
    tcase("tar cvf a.tar f", files={"f": HELLO}, root_setup=stamp(), out="f\n",
          check=archive_file("a.tar", archive(F)), expect={"a.tar": File(ANY, 0o600)},
          name="c with v lists names on standard output; the archive is made 0600"),
    tcase("tar cvf - f", files={"f": HELLO}, root_setup=stamp(),
          out=same_bytes(archive(F)), err="f\n", name="cf - writes the archive, lists on stderr"),
    tcase("tar cv f", files={"f": HELLO}, root_setup=stamp(),
          out=same_bytes(archive(F)), err="f\n", name="without f the archive is standard output"),
    tcase("tar cvvf a.tar f", files={"f": HELLO}, root_setup=stamp(),
          out=line("-rw-r--r--", "0/0", 8, "6", "f"), name="cvv lists long lines"),
    tcase("tar t", stdin=archive(F, member("g")), out="f\ng\n", name="t lists names"),
    tcase("tar tf - ignored operands", stdin=archive(F, member("g")), out="f\ng\n"),
    tcase("tar x", stdin=archive(F), out="", expect={"f": HELLO}, name="x lists nothing"),
    tcase("tar xvf - zzz", stdin=archive(F, member("g", b"2")), out="f\ng\n",
          expect={"f": HELLO, "g": "2"}, name="extracting ignores operands"),
    tcase("tar tv", stdin=LISTING, out=LISTING_LONG, name="long listing: modes, owners, widths"),
    tcase("tar tv", stdin=ESCAPES, tty=[1], tty_out=ESCAPES_SHOWN,
          name="on a terminal, control bytes and bytes that are no printable UTF-8 show as '?'"),
    tcase("tar tv", stdin=ESCAPES, out=ESCAPES_RAW, name="to a pipe, names are as they are"),
    tcase(["tar", "cvf", "a.tar", "e\x1b[2J"], files={"e\x1b[2J": ""}, root_setup=stamp(), tty=[1],
          tty_out="e?[2J\n", name="creating lists names on a terminal as text too"),
    # A summer time without rules follows the default ones (second Sunday of
    # March to first Sunday of November) with every C library.
    tcase("tar tv", env={"TZ": "CET-1CEST"}, stdin=archive(*[member(n, mtime=t) for n, t in ZONE_TIMES]),
          out="".join(line("-rw-r--r--", "0/0", 8, "0", n, when) for n, when in [
              ("winter", "2025-01-15 13:00:00"), ("spring", "2025-03-09 08:30:00"),
              ("summer", "2025-07-15 14:00:00"), ("autumn", "2025-11-02 04:00:00")]),
          name="a summer time without rules"),
    tcase("tar cf a.tar x -C /tmp y", files={"x": "work x", "/tmp/x": "tmp x", "/tmp/y": "tmp y"},
          root_setup=stamp(), check=archive_file("a.tar", archive(member("x", b"tmp x"),
                                                                  member("y", b"tmp y"))),
          name="-C between operands changes the directory before the first"),
    tcase("tar cf a.tar x -C", files={"x": "work x", "y": "y"}, root_setup=stamp(),
          check=archive_file("a.tar", archive(member("x", b"work x"))),
          name="-C as the last argument ends the operands"),
    tcase("tar cf a.tar x -C /tmp -C", files={"x": "work x", "/tmp/x": "tmp x"}, root_setup=stamp(),
          check=archive_file("a.tar", archive(member("x", b"work x"))),
          name="-C as the last argument also undoes an earlier -C"),
    tcase("tar cf a.tar -C /tmp -C sub x", files={"sub/x": "sub x", "/tmp/x": "tmp x"},
          root_setup=stamp(), check=archive_file("a.tar", archive(member("x", b"sub x"))),
          name="a later -C wins"),
    tcase("tar xf a.tar -C sub", files={"sub/": Dir(), "a.tar": archive(F)},
          expect={"sub/f": HELLO, "f": MISSING},
          name="a relative archive name is taken from the starting directory"),
    tcase("tar cf - -C /nonexistent f", err="chdir", status=1),
    tcase("tar xf missing.tar", err="could not open tar file\n", status=1),
    tcase("tar cf no/such/a.tar f", files={"f": "x"}, err="could not open tar file\n", status=1),

    # ---- an archive that exists is replaced whole ----
    tcase("tar cf a.tar f", files={"f": HELLO, "a.tar": OLD}, root_setup=stamp("chown 1000:1000 work/a.tar"),
          check=all_of(archive_file("a.tar", archive(F)), attrs("a.tar", uid=0, gid=0),
                       only(".", "a.tar", "f")),
          expect={"a.tar": File(ANY, 0o600)},
          name="the new archive takes the old one's place, made as a new one"),
    tcase("tar cf a.tar f", files={"f": HELLO, "real.tar": OLD, "a.tar": Link("real.tar")},
          root_setup=stamp(),
          check=archive_file("real.tar", archive(F)), expect={"a.tar": Link("real.tar")},
          name="an archive named through a link replaces the file the link leads to"),
    sh("/usr/bin/cat p > got & tar cf p f; wait", files={"f": HELLO, "p": Fifo()}, root_setup=stamp(),
       check=archive_file("got", archive(F)), expect={"p": Fifo()}, name="a FIFO is written in place"),
    tcase("tar czf a.tar f", files={"f": HELLO, "a.tar": OLD}, env={"PATH": "/bin"},
          err="could not execvp gzip/bzip2", status=1, expect={"a.tar": OLD}, check=only(".", "a.tar", "f"),
          name="a compressor that can't be started leaves the old archive"),
    tcase("tar cf a.tar f --use-compress-program=/work/fails",
          files={"f": HELLO, "a.tar": OLD, "fails": FAILS},
          root_setup=USR, err="compressor failed\n", status=1, expect={"a.tar": OLD},
          check=only(".", "a.tar", "f", "fails"), name="a compressor that fails leaves the old archive"),
    tcase("tar cf small/a.tar big", files={"big": HUGE, "small/": Dir()},
          root_setup="mount -t tmpfs -o size=64k none $ROOT/work/small; printf old > $ROOT/work/small/a.tar",
          root_after="cp $ROOT/work/small/a.tar $ROOT/work/got; ls -A $ROOT/work/small > $ROOT/work/left",
          err="write error!\n", status=1, expect={"got": "old", "left": "a.tar\n"},
          name="a disk that fills leaves the old archive"),
    # A read that fails: the run ends with the Part's text, not a write error.
    sh("/usr/bin/strace -f -o /dev/null -P /work/f -e trace=read -e inject=read:error=EIO tar cf a.tar f",
       files={"f": HELLO, "a.tar": OLD}, err="read error!\n", status=1, expect={"a.tar": OLD},
       check=only(".", "a.tar", "f"), name="a file that can't be read ends the run and leaves the old archive"),
    tcase("tar cf a.tar -C sub x", files={"sub/x": "x", "a.tar": OLD}, root_setup=stamp(),
          check=all_of(archive_file("a.tar", archive(member("x", b"x"))), only(".", "a.tar", "sub"),
                       only("sub", "x")), name="with -C the archive is replaced where it was named"),
    tcase("tar cf a.tar -C sub x --use-compress-program=/work/fails",
          files={"sub/x": "x", "a.tar": OLD, "fails": FAILS}, root_setup=USR, err="compressor failed\n",
          status=1, expect={"a.tar": OLD}, check=all_of(only(".", "a.tar", "sub", "fails"), only("sub", "x")),
          name="with -C a failure removes the passing name where it was made"),

    # ---- the user and group files ----
    tcase("tar cvvf - f z t", files={"f": "abc", "z": "", "t": "", "/system/etc/passwd": PASSWD,
                                     "/system/etc/group": GROUP},
          root_setup=stamp("chown 1000:1000 work/f; chown 10:20 work/t"),
          out=same_bytes(archive(member("f", b"abc", uid=1000, gid=1000, uname="alice", gname="users"),
                                 member("z", uname="none", gname="root"),
                                 member("t", uid=10, gid=20, uname="10", gname="20"))),
          err=line("-rw-r--r--", "alice/users", 5, "3", "f") + line("-rw-r--r--", "none/root", 7, "0", "z")
          + line("-rw-r--r--", "10/20", 11, "0", "t"),
          name="names from the user and group files: later lines win, bad ids skipped"),
    tcase("tar xv", files={"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP},
          stdin=archive(member("p", typeflag="6", uid=5, gid=5, uname="alice", gname="staff"),
                        member("q", typeflag="6", uid=5, gid=6, uname="nobody", gname="")),
          out="p\nq\n", check=all_of(attrs("p", uid=1000, gid=1000), attrs("q", uid=5, gid=6)),
          name="extracted nodes get the owner named in the header"),

    # ---- the archive format ----
    tcase("tar cf -", out=same_bytes(bytes(RECORD)), name="no operands: one empty record"),
    tcase("tar cf - e", files={"e": ""}, root_setup=stamp(),
          out=same_bytes(header("e") + bytes(RECORD - BLOCK)), name="an empty file"),
    tcase("tar cf - one", files={"one": "1"}, root_setup=stamp(),
          out=same_bytes(header("one", size=1) + b"1" + bytes(511) + bytes(RECORD - 2 * BLOCK)),
          name="a file of one byte"),
    tcase("tar cf - d0", files={SUBDIRS + "/": Dir()}, root_setup=stamp(),
          out=same_bytes(b"".join(header("/".join("d%d" % i for i in range(n + 1)), "5", **DIR)
                                  for n in range(20)) + bytes(RECORD)),
          name="twenty directories fill one record, the end another"),
    tcase(["tar", "cf", "-", N100, N101], files={N100: "a", N101: "b"}, root_setup=stamp(),
          out=same_bytes(archive(member(N100, b"a"), long_record("L", N101),
                                 member(N101, b"b", devmajor=b"0000000\0", devminor=b"0000000\0"))),
          name="names of 100 and 101 bytes"),
    tcase(["tar", "cf", "-", N512], files={N512: "c"}, root_setup=stamp(),
          out=same_bytes(archive(long_record("L", N512),
                                 member(N512, b"c", devmajor=b"0000000\0", devminor=b"0000000\0"))),
          name="a name of 512 bytes fills its record exactly"),
    tcase("tar cf - ll", files={"ll": Link(TARGET150)}, root_setup=stamp(),
          out=same_bytes(archive(long_record("K", TARGET150, mode=0o20777),
                                 header("ll", "2", mode=0o20777, linkname=TARGET150,
                                        devmajor=b"0000000\0", devminor=b"0000000\0"))),
          name="a long symbolic link target travels in a K record"),
    tcase("tar cvvf - a b", files={"a": "same"}, root_setup=stamp("ln work/a work/b"),
          out=same_bytes(archive(member("a", b"same"), header("b", "1", linkname="a"))),
          err=line("-rw-r--r--", "0/0", 8, "4", "a") + line("-rw-r--r--", "0/0", 8, "4", "b link to a"),
          name="the second name of a file is a hard link"),
    tcase(["tar", "cf", "-", "n" * 120, "b"], files={"n" * 120: "same"},
          root_setup=stamp("ln work/%s work/b" % ("n" * 120)),
          out=same_bytes(archive(long_record("L", "n" * 120), member("n" * 120, b"same",
                                 devmajor=b"0000000\0", devminor=b"0000000\0"),
                                 long_record("K", "n" * 120),
                                 header("b", "1", linkname="n" * 120,
                                        devmajor=b"0000000\0", devminor=b"0000000\0"))),
          name="a hard link to a long name keeps the whole name"),
    tcase("tar cvvf - p c", files={"p": Fifo()},
          root_setup=stamp("mknod -m 644 work/c c 136 10"),
          out=same_bytes(archive(header("p", "6", mode=0o10644),
                                 header("c", "3", mode=0o20644, devmajor=b"210\0", devminor=b"12\0"))),
          err=line("prw-r--r--", "0/0", 8, "0", "p") + line("crw-r--r--", "0/0", 4, "136,10", "c"),
          name="a FIFO and a device; the listing shows major,minor"),
    tcase("tar cf - d", files={"d/f": HELLO},
          root_setup=stamp("python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('work/d/s')\""),
          out=same_bytes(archive(header("d", "5", **DIR), member("d/f", HELLO))),
          err="Could not write socket to tape archive:  \"d/s\": Operation not supported\n",
          name="a socket is left out with a warning, the rest of its directory stays"),
    tcase("tar cf - /work/x /workshop/f /work/d", files={"x": "x", "d/g": "g", "/workshop/f": "f"},
          root_setup=stamp("touch -d @%d workshop workshop/f" % T),
          out=same_bytes(archive(member("x", b"x"), member("/workshop/f", b"f"),
                                 header("/work/d", "5", **DIR), member("/work/d/g", b"g"))),
          name="the current directory is cut from names below it, at a '/' only"),
    tcase("tar cf - /work/x", files={"x": "x"}, root_setup=stamp(), cwd="..",
          out=same_bytes(archive(member("work/x", b"x"))), name="in / the names lose their '/'"),
    tcase("tar cf - d", files={"d/sub/f": "f", "d/again": Link("sub")}, root_setup=stamp(),
          out=lambda got: None if [(m["name"], m["type"]) for m in parse(got)] in (
              [("d", "5"), ("d/sub", "5"), ("d/sub/f", "0"), ("d/again", "5"), ("d/again/f", "0")],
              [("d", "5"), ("d/again", "5"), ("d/again/f", "0"), ("d/sub", "5"), ("d/sub/f", "0")])
          else "members %r" % [(m["name"], m["type"], m["link"]) for m in parse(got)],
          name="a directory met again through a link is a directory again"),
    sh("mkdir out && tar cf - d | /usr/bin/tar xf - -C out", files={"d/sub/f": "f", "d/again": Link("sub")},
       root_setup=stamp(), expect={"out/d/sub/f": "f", "out/d/again/f": "f", "out/d/again": Dir()},
       name="GNU tar extracts a directory met again through a link"),
    tcase("tar cvvf - u n", files={"u": "", "n": ""},
          root_setup=stamp("chown 3000000 work/u") + "; touch -d @-100 $ROOT/work/n",
          out=lambda got: None if len(got) == RECORD and got[108] == 0x80 and got[512 + 136] == 0xff
          else "uid and time fields %r %r" % (got[108:116], got[512 + 136:512 + 148]),
          err=BASE256,
          name="numbers too large for octal digits take the base-256 form"),
    sh("tar cvvf - u n | tar tvf -", files={"u": "", "n": ""},
       root_setup=stamp("chown 3000000 work/u") + "; touch -d @-100 $ROOT/work/n",
       err=BASE256,
       out=BASE256,
       name="base-256 numbers read back"),
    tcase("tar cvvf - old u", files={"t/": Dir()}, root_setup=EARLY_SETUP, cwd="t",
          out=same_bytes(archive(header("old", mtime=b"\xff" * 8 + b"\x7c\x55\x81\x80"),
                                 header("u", uid=b"\x80\0\0\0\0\x2d\xc6\xc0",
                                        gid=b"\x80\0\0\0\0\x2d\xc6\xc1",
                                        uname="3000000", gname="3000001"))),
          err=EARLY_LONG, name="a time before 1970 is its two's complement across the field"),
    sh("tar cf - big >> a.tar", files={"big": BYTES_40K}, root_setup=stamp(),
       check=archive_file("a.tar", archive(member("big", BYTES_40K))),
       name="an archive that refuses sendfile gets the data copied"),
    sh("cd t && tar cf a.tar big && /usr/bin/python3 /work/check.py", out="ok\n", files={
        "check.py": BIG_CHECK % {"size": BIG, "header": header("big", size=BIG)}, "t/": Dir()},
       root_setup="mount -t tmpfs -o size=2300m none $ROOT/work/t; cd $ROOT/work/t;"
       " truncate -s %d big; printf end >> big; touch -d @%d big" % (BIG - 3, T),
       timeout=120, name="a file over 2 GiB is archived whole"),
    # The kernel's copy of a large file into an archive that fills: what
    # reached the disk is the archive's start, byte for byte.
    tcase("tar cf small/a.tar big", files={"big": HUGE, "small/": Dir()},
          root_setup=stamp("mount -t tmpfs -o size=64k none $ROOT/work/small"),
          root_after="cp $ROOT/work/small/a.tar $ROOT/work/got", err="write error!\n", status=1,
          expect={"got": File(archive(member("big", HUGE))[:65536], 0o600)},
          name="an archive whose disk fills inside a large member"),
    sh("ulimit -n 12 && tar cf a.tar t && tar tf a.tar | tail -n 1", files={"t/" + "d/" * 60 + "f": "60"},
       out="t/" + "d/" * 60 + "f\n", name="tar c of a tree 60 levels deep under a limit of 12 descriptors"),
    sh("/usr/bin/python3 /work/deep.py make && tar cf a.tar deep z && tar tf a.tar > list && mkdir out"
       " && tar xf a.tar -C out && /usr/bin/python3 /work/deep.py check", files={"deep.py": DEEP},
       out="ok\n", timeout=60, name="paths beyond 4096 bytes are written, listed and extracted"),
] + [
    sh("/usr/bin/python3 /work/sparse.py make && /usr/bin/tar --sparse %s -cf a.tar sp many hole && %s"
       " && tar tvf a.tar && /usr/bin/python3 /work/sparse.py check" % (form, extract),
       files={"sparse.py": SPARSE}, out=SPARSE_LIST + "ok\n", timeout=60,
       name="GNU tar's sparse members, %s, %s" % (form, how))
    for form in SPARSE_FORMS
    for extract, how in [("tar xf a.tar -C out", "from a file"),
                         ("/usr/bin/cat a.tar | tar x -C out", "from a pipe")]
] + [
    tcase("tar xv", stdin=archive(header("s", "S", size=512, prefix=sparse_map(1000, [(600, 512)]))
                                  + pad(b"x"), F),
          err="tar: malformed sparse member map\n", status=1, expect={"s": MISSING, "f": MISSING},
          name="a sparse map whose piece lies beyond the file's end"),
    tcase("tar xv", stdin=archive(header("s", "S", size=512, prefix=sparse_map(1000, [(0, 600)]))
                                  + pad(b"x"), F),
          err="tar: malformed sparse member map\n", status=1, expect={"s": MISSING, "f": MISSING},
          name="a sparse map whose pieces outgrow the member's data"),
    tcase("tar xv", stdin=header("s", "S", size=3, prefix=sparse_map(9, [(2, 3)], 1)),
          err="unexpected end of tar file\n", status=1, expect={"s": MISSING},
          name="a sparse header whose map goes on in a block that is not there"),

    sh("/usr/bin/python3 /work/shrink.py && /usr/bin/tar tf a.tar", out="status 1\na\nbig\nz\n",
       files={"shrink.py": SHRINK % {"half": len(SHRINK_DATA) // 2}, "a": "a", "big": SHRINK_DATA,
              "z": "z"}, root_setup=stamp(),
       err='Could not read all of "big": it shrank while archived; zeros stand for the rest\n',
       check=archive_file("a.tar", SHRUNK), name="a file that shrinks is filled up with zeros"),
    sh("tar cf a.tar online z; echo status $?; /usr/bin/tar tf a.tar", out="status 1\nonline\nz\n",
       files={"online": "", "z": "z"},
       root_setup=stamp() + "; mount --bind %s $ROOT/work/online" % SYS_FILE,
       err='Could not read all of "online": it shrank while archived; zeros stand for the rest\n',
       check=sys_file_padded, name="a file that gives less than its size is filled up with zeros"),

    # ---- what the create road can't read ----
    tcase("tar cf - nope f", files={"f": HELLO}, root_setup=stamp(), out=same_bytes(archive(F)),
          err="Could not stat \"nope\": No such file or directory\n", status=1,
          name="a missing operand is reported and fails the run"),
    tcase("tar cf - secret f", files={"f": HELLO, "secret": File("s", 0o600)}, uid=1000,
          root_setup=stamp("chmod 600 work/secret"), out=same_bytes(archive(F)),
          err="Could not open \"secret\": Permission denied\n", status=1,
          name="an unreadable file is reported and fails the run"),
    tcase("tar cf - d", files={"d/f": HELLO}, uid=1000, root_setup=stamp("chmod 711 work/d"),
          out=same_bytes(archive(header("d", "5", mode=0o40711))),
          err="Could not read directory \"d\": Permission denied\n", status=1,
          name="an unreadable directory is reported and fails the run"),
    tcase("tar cf - d", files={"d/f": HELLO}, uid=1000, root_setup=stamp("chmod 744 work/d"),
          out=same_bytes(archive(header("d", "5", mode=0o40744),
                                 header("d/f", "\0", mode=0, mtime=0))),
          err="Could not stat \"d/f\": Permission denied\n", status=1,
          name="an entry that can't be examined is reported and fails the run"),
    tcase("tar cf - d", files={"d/f": HELLO, "d/s": Link("."), "d/e/up": Link("..")},
          root_setup=stamp(),
          out=lambda got: None if sorted((m["name"], m["type"]) for m in parse(got)) == [
              ("d", "5"), ("d/e", "5"), ("d/f", "0")]
          else "members %r" % [(m["name"], m["type"]) for m in parse(got)],
          err=lambda got: None if sorted(got.decode().splitlines()) == [
              'Could not archive "d/e/up": it leads back to a directory that holds it',
              'Could not archive "d/s": it leads back to a directory that holds it']
          else "stderr %r" % got,
          status=1, name="a link back into its own tree is left out with a warning"),
    sh("tar tf a.tar > /dev/full", files={"a.tar": archive(F)},
       err="could not write listing\n", status=1, name="a listing that can't be written fails"),

    # ---- reading ----
    tcase("tar t", stdin=F, out="f\n", name="an archive without an end block"),
    tcase("tar t", stdin=F + bytes(300), out="f\n", err="unexpected end of tar file\n", status=1),
    tcase("tar xv", stdin=F + bytes(BLOCK) + member("after"), out="f\n",
          expect={"f": HELLO, "after": MISSING}, name="the first zero block ends the archive"),
    sh("{ tar t; /usr/bin/cat; } < a", files={"a": F + bytes(BLOCK) + b"rest\n"}, out="f\nrest\n",
       name="reading a file stops right after the end block"),
    sh("/usr/bin/cat a | { tar t; /usr/bin/cat; }", files={"a": F + bytes(BLOCK) + b"rest\n"},
       out="f\nrest\n", name="reading a pipe stops right after the end block"),
    tcase("tar t", stdin=archive(member("a", magic=b""), member("b", magic=b"")), out="a\nb\n",
          err="tar: warning: pre-POSIX tar file!\n", name="the pre-POSIX warning comes once"),
    tcase("tar t", stdin=archive(member("a", chksum=b"0000000\0")),
          err="tar: bad header checksum\n", status=1, name="a header with a wrong checksum ends the run"),
    tcase("tar xv", stdin=archive(F, corrupt(member("g", b"gg"), 0, b"X"), member("h")), out="f\n",
          err="tar: bad header checksum\n", status=1,
          expect={"f": HELLO, "g": MISSING, "X": MISSING, "h": MISSING},
          name="nothing of a damaged header is created, nor anything after it"),
    tcase("tar xv", stdin=archive(corrupt(long_record("L", "n" * 150), 124, b"7"), F),
          err="tar: bad header checksum\n", status=1, expect={"f": MISSING},
          name="a damaged long-name record ends the run"),
    tcase("tar t", stdin=archive(resummed(header("\u00e9t\u00e9", size=1), signed=True) + pad(b"x"),
                                 resummed(header("s"), "  %o\0")),
          out="\u00e9t\u00e9\ns\n", name="old writers' signed sums and blank-led sums are accepted"),
    tcase("tar t", err="tar: not a tar archive\n", status=1, name="an empty input is no archive"),
    tcase("tar xf a.tar", files={"a.tar": ""}, err="tar: not a tar archive\n", status=1),
    tcase("tar t", stdin=bytes(BLOCK), name="an archive of nothing but its end is empty"),
    tcase("tar t", stdin=archive(member("a", mode=b"0000a44\0")),
          err="tar: this does not look like a tar file to me\n", status=1),
    tcase("tar t", stdin=archive(member("far", mtime=b"\x80\0\0\x01" + bytes(8)), F),
          err="tar: number out of range in header\n", status=1,
          name="a base-256 number beyond 64 bits is refused, not cut"),
    tcase("tar t", stdin=archive(long_record("L", "x" * 4096), member("short")),
          out="x" * 4096 + "\n", name="a long name of 4096 bytes"),
    tcase("tar tv", stdin=archive(long_record("L", "x" * 5000), member("short"),
                                  long_record("K", "t" * 5000), header("l", "2", mode=0o777)),
          out=line("-rw-r--r--", "0/0", 8, "0", "x" * 5000)
          + line("lrwxrwxrwx", "0/0", 8, "0", "l -> " + "t" * 5000),
          name="long names and link targets beyond 4096 bytes"),
    tcase("tar t", stdin=archive(header("././@LongLink", "L", size=0), member("short")),
          err="invalid GNU extension tar header\n", status=1),
    tcase("tar t", stdin=header("././@LongLink", "L", size=600) + bytes(BLOCK),
          err="short read in long file name", status=1),
    tcase("tar t", stdin=header("././@LongLink", "K", size=600) + bytes(BLOCK),
          err="short read in link target", status=1),
    tcase("tar x", stdin=header("f", size=2000) + bytes(1024),
          err="short read reading file data", status=1),
    # From an archive that is a file, large members are copied by the kernel
    # after what was read ahead of them: each must still start and end at
    # its own bytes.
    tcase("tar xf a.tar", files={"a.tar": archive(member("a", b"a"), member("big", LARGE),
                                                  member("huge", HUGE), member("z", b"z"))},
          expect={"a": File(b"a"), "big": File(LARGE), "huge": File(HUGE), "z": File(b"z")},
          name="large members of an archive file, and the members after them"),
    tcase("tar xf ../a.tar", files={"a.tar": archive(member("big", HUGE)), "small/": Dir()},
          cwd="small", root_setup="mount -t tmpfs -o size=64k none $ROOT/work/small",
          root_after="cp $ROOT/work/small/big $ROOT/work/got", err="short write\n", status=1,
          expect={"got": File(HUGE[:65536])}, name="a disk that fills inside a large member"),
    tcase("tar xf a.tar", files={"a.tar": header("f", size=len(LARGE)) + LARGE[:200000]},
          err="short read reading file data", status=1, name="an archive file cut inside a large member"),
    # The room set aside for a member is given back when the archive ends
    # inside it: the file takes the blocks of what it holds.
    tcase("tar xf a.tar", files={"a.tar": header("f", size=8 << 20) + EIGHT_MIB[:1900000]},
          err="short read reading file data", status=1, expect={"f": File(EIGHT_MIB[:1900000])},
          check=blocks_at_most("f", 2048), name="an archive file cut inside a member of 8 MiB"),
    tcase("tar xv", stdin=archive(member("d/", typeflag="\0", mode=0o755),
                                  member("e/", b"", mode=0o644)),
          out="d/\ne/\n", expect={"d": Dir(0o755), "e": File(b"", 0o644)},
          name="old directory form: a name ending in '/' with typeflag NUL"),
    tcase("tar t", stdin=archive(member("x", magic=POSIX_MAGIC, prefix=b"a/b"),
                                 member("x", magic=POSIX_MAGIC, prefix=b"a/b/"),
                                 member("x", prefix=b"\x31\x34\x30\x30")),
          out="a/b/x\na/b/x\nx\n", name="the prefix field is joined for POSIX archives only"),
    tcase("tar xv", stdin=archive(long_record("L", "d/" + "n" * 150),
                                  member("d/" + "n" * 150, typeflag="5", mode=0o700)),
          out="d/" + "n" * 150 + "\n", expect={"d/" + "n" * 150: Dir(0o700), "d": Dir(0o755)},
          name="a long-named directory is made once"),

    # ---- the POSIX interchange format ----
    tcase("tar tv", stdin=PAX, files={"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP},
          out=PAX_LONG, name="pax: names, targets, owners and times of extended headers; no global header"),
    tcase("tar xv", stdin=PAX, files={"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP},
          out=PAX_NAME + "\nl\nh\nu\np\n",
          expect={PAX_NAME: File(HELLO, 0o644), "l": Link(PAX_LINK), "u": File(b""), "p": Fifo(),
                  "@PaxHeader": MISSING, "pax_global_header": MISSING},
          check=all_of(attrs("p", uid=1000, gid=1000), attrs(PAX_NAME, mtime=T), attrs("u", mtime=-100),
                       same_file("h", PAX_NAME)),
          name="pax: members are extracted under their real names"),
    tcase("tar xv", stdin=PAX_SIZED, out="s\nf\n", expect={"s": HELLO, "f": HELLO},
          name="pax: the size of the extended header wins"),
    tcase("tar tv", stdin=pax_archive(pax_member("f", mtime=67768036191676799)),
          out=line("-rw-r--r--", "0/0", 8, "0", "f", "5547-12-31 23:59:59"),
          name="pax: the last second of the calendar is listed with its year's last four digits"),
] + [
    tcase("tar xv", stdin=archive(pax_record(bad), F), err="tar: malformed extended header\n",
          status=1, expect={"f": MISSING, "@PaxHeader": MISSING}, name="pax: malformed %r" % bad)
    for bad in PAX_BAD
] + [
    tcase("tar xv", stdin=archive(member("e", mode=0o640)), out="e\n",
          expect={"e": File(b"", 0o640)}, check=attrs("e", mtime=T), name="an empty file gets its time"),
    tcase("tar x", stdin=archive(member("f", b"new")), files={"f": "old and longer"},
          expect={"f": "new"}, name="an existing file is overwritten"),
    tcase("tar x", stdin=archive(member("d/", typeflag="5", mode=0o755)), files={"d/": Dir()},
          err="Could not create directory \"d\": File exists\n", name="an existing directory"),
    tcase("tar x", stdin=archive(F, member("l", typeflag="2", linkname="f"),
                                 member("h", typeflag="1", linkname="f"),
                                 member("p", typeflag="6", mode=0o600),
                                 member("c", typeflag="3", devmajor=b"1\0", devminor=b"3\0"),
                                 member("b", typeflag="4", devmajor=b"7\0", devminor=b"12\0"),
                                 member("sub/dir/x", b"deep", mode=0o751)),
          expect={"f": HELLO, "l": Link("f"), "p": Fifo(), "sub/dir/x": File(b"deep", 0o751),
                  "sub/dir": Dir(0o755)},
          check=all_of(attrs("c", kind=stat.S_IFCHR, rdev=(1, 3)), attrs("b", kind=stat.S_IFBLK, rdev=(7, 10)),
                       attrs("f", mtime=T), attrs("sub/dir/x", mtime=T), same_file("h", "f")),
          name="every member type"),
    tcase("tar xv", stdin=archive(member("m", b"data", typeflag="M"), F), out="\nf\n",
          err="Could not create file \"\": No such file or directory\n", expect={"f": HELLO, "m": MISSING},
          name="an M member takes no name of its own"),
    tcase("tar xU", stdin=archive(F), expect={"f": HELLO},
          err="Could not delete file \"f\": No such file or directory\n",
          name="U warns about a member that does not exist yet"),
    tcase("tar xU", stdin=archive(F), files={"f": Link("/tmp/t")}, expect={"f": HELLO, "/tmp/t": MISSING},
          name="U removes what stands at the member's name"),
    tcase("tar x", uid=1000, root_setup="chown 1000 $ROOT/work",
          stdin=archive(member("c", typeflag="3", devmajor=b"1\0", devminor=b"3\0"),
                        member("p", typeflag="6", uid=0, gid=0)),
          err="Could not mknod \"c\": Operation not permitted\n", expect={"p": Fifo(), "c": MISSING},
          check=attrs("p", uid=1000, gid=1000), name="other users get no devices and keep their own FIFOs"),
    tcase("tar x", stdin=archive(member("p", typeflag="6", uid=1234, gid=1234)), files={"p": "mine"},
          err="Could not mknod \"p\": File exists\n", expect={"p": "mine"}, check=attrs("p", uid=0, gid=0),
          name="a node that can't be made gives no owner to what stands there"),
    tcase("tar x", stdin=archive(member("s", b"s", mode=0o4755, uid=1000, gid=1000),
                                 member("t", b"t", mode=0o6755),
                                 member("g", b"g", mode=0o2755, gid=1000),
                                 member("e", b"new", mode=0o755, uid=1000)),
          files={"e": File("old", 0o4755)},
          expect={"s": File(b"s", 0o755), "t": File(b"t", 0o6755), "g": File(b"g", 0o755),
                  "e": File(b"new", 0o755)},
          name="set-id bits stay only on a file of the member's owner and group"),
    tcase("tar x", uid=1000, root_setup="chown 1000 $ROOT/work",
          stdin=archive(member("s", b"s", mode=0o6755, uid=1000, gid=1000)),
          expect={"s": File(b"s", 0o6755)}, name="a user's own set-id file keeps its bits"),
    sh("(while [ ! -p p ]; do :; done; /usr/bin/ln -f secret p) &"
       " /usr/bin/strace -f -o /dev/null -e inject=mknodat:delay_exit=300000 tar x < a.tar; wait",
       files={"a.tar": archive(member("p", typeflag="6", uid=1000, gid=1000)),
              "secret": File("s", 0o600)},
       root_setup="chmod 1777 $ROOT/work", check=attrs("secret", uid=0, gid=0),
       name="a node's owner goes to the node made, not to what took its name meanwhile"),

    # ---- names that would leave the directory ----
    tcase("tar xv", stdin=archive(member("/etc/x", b"abs"), member("//y", b"y")), out="/etc/x\n//y\n",
          expect={"etc/x": "abs", "y": "y", "/etc/x": MISSING}, name="leading '/' is removed"),
    tcase("tar xv", stdin=archive(member("a/../b", b"up"), member("../c", b"up"), F),
          out="a/../b\n../c\nf\n", expect={"b": MISSING, "/c": MISSING, "f": HELLO, "a": MISSING},
          err="Could not create file \"a/../b\": name contains \"..\"\n"
              "Could not create file \"../c\": name contains \"..\"\n",
          name="names with '..' are not created; their data is read past"),
    tcase("tar x", stdin=archive(F, member("h", typeflag="1", linkname="../f"),
                                 member("g", typeflag="1", linkname="/f")),
          expect={"h": MISSING, "g": HELLO},
          err="Could not create link \"h\": link target contains \"..\"\n",
          name="a hard link target with '..' is refused, a leading '/' removed"),
    tcase("tar x", stdin=archive(member("l", typeflag="2", linkname="/tmp"), member("l/evil", b"x"),
                                 member("u", typeflag="2", linkname=".."), member("u/evil", b"x"),
                                 member("d/", typeflag="5"), member("d/l", typeflag="2", linkname="/tmp"),
                                 member("d/l/deep/evil", b"x")),
          expect={"l": Link("/tmp"), "/tmp/evil": MISSING, "/evil": MISSING, "/tmp/deep": MISSING,
                  "d/l": Link("/tmp")},
          err="Could not create file \"l/evil\": path leads through a symbolic link from the archive\n"
              "Could not create file \"u/evil\": path leads through a symbolic link from the archive\n"
              "Could not create file \"d/l/deep/evil\": path leads through a symbolic link from the archive\n",
          name="no member is written through a symbolic link of the archive"),
    tcase("tar x", stdin=archive(member("l", typeflag="2", linkname="/tmp"),
                                 member("h", typeflag="1", linkname="l/secret"),
                                 member("k", typeflag="1", linkname="l")),
          files={"/tmp/secret": "s"}, expect={"h": MISSING, "k": Link("/tmp")},
          err="Could not create link \"h\": path leads through a symbolic link from the archive\n",
          name="no hard link is made through a symbolic link of the archive"),
    tcase("tar x", stdin=archive(member("f", typeflag="2", linkname="/tmp/t"), member("f", b"x"),
                                 member("g", typeflag="2", linkname="/tmp/u"), member("g/", typeflag="5")),
          expect={"f": Link("/tmp/t"), "/tmp/t": MISSING, "/tmp/u": MISSING},
          err="Could not create file \"f\": the name is a symbolic link, not replaced\n"
              "Could not create directory \"g\": File exists\n",
          name="a file is never opened through a symbolic link"),
    tcase("tar x", stdin=archive(F), files={"f": Link("/tmp/t")},
          expect={"f": Link("/tmp/t"), "/tmp/t": MISSING},
          err="Could not create file \"f\": the name is a symbolic link, not replaced\n",
          name="the user's own symbolic link is not replaced, and says so"),
    tcase("tar x", stdin=archive(member("p", typeflag="6"), member("p", b"data")),
          expect={"p": Fifo()}, err="Could not create file \"p\": File exists\n",
          name="a file is never written into a FIFO or device"),
    tcase("tar x", stdin=archive(member("pre/x", b"x"), member("out/y", b"y")),
          files={"real/": Dir(), "pre": Link("real"), "out": Link("/tmp")},
          expect={"real/x": "x", "/tmp/y": "y"}, name="links that were there before are followed"),
    tcase("tar x", stdin=archive(member("mine/x", b"x"), member("root/y", b"y")), uid=1000,
          files={"real/": Dir(), "mine": Link("real"), "root": Link("real")},
          root_setup="chown 1000 $ROOT/work $ROOT/work/real; chown -h 1000 $ROOT/work/mine",
          expect={"real/x": "x", "real/y": "y"}, name="a user follows their own links and root's"),
    tcase("tar x", stdin=archive(member("mydir/", typeflag="5", mode=0o750), member("mydir/victim", b"x")),
          files={"mydir": Link("/tmp/elsewhere"), "/tmp/elsewhere/victim": "precious"},
          root_setup="chmod 1777 $ROOT/work; chown -h 1000:1000 $ROOT/work/mydir",
          expect={"mydir": Dir(0o750), "mydir/victim": "x", "/tmp/elsewhere/victim": "precious"},
          name="a directory member replaces another user's link at its name"),
    # Root's link on the way, swapped for another user's while its text is
    # read: the text followed is that of the link looked at.
    tcase(held_at_link_read(["/bin/tar", "x"]), stdin=archive(member("d/t/f", b"new")),
          files={"d/": Dir(), "mine/": Dir(), "victim/": Dir()}, timeout=120,
          root_setup=USR + "\nln -s ../mine $ROOT/work/d/t && chown 1000 $ROOT/work/d\n"
          + swapped_when_held("d", "mv t away && ln -s ../victim t", held=LINK_T_READ),
          expect={"mine/f": "new", "victim/f": MISSING, "d/t": Link("../victim"), "d/away": Link("../mine")},
          name="root's link on the way swapped for another user's while its text is read"),
] + [
    tcase(cmd, stdin=archive(member("mydir/victim", b"x"), member("h", typeflag="1", linkname="mydir/victim"),
                             member("after", b"a")),
          files={"mydir": Link("/tmp/elsewhere"), "/tmp/elsewhere/victim": "precious"},
          root_setup="chmod 1777 $ROOT/work; chown -h 1000:1000 $ROOT/work/mydir",
          err="Could not create file \"mydir/victim\": path leads through another user's symbolic link\n"
              + not_there(unlinks, "h")
              + "Could not create link \"h\": path leads through another user's symbolic link\n"
              + not_there(unlinks, "after"),
          status=1, expect={"/tmp/elsewhere/victim": "precious", "mydir": Link("/tmp/elsewhere"),
                            "h": MISSING, "after": "a"},
          name="%s: no member goes through another user's link" % cmd)
    for cmd, unlinks in [("tar x", False), ("tar xU", True)]
] + [

    # ---- the compressor pipe ----
    tcase("tar cjzf a.tar f", files={"f": HELLO, "fk/bzip2": FAKE}, root_setup=USR + "\n" + stamp(),
          env=FAKE_ENV, expect={"log": "bzip2 -c\n"}, check=archive_file("a.tar", archive(F)),
          name="j wins over z"),
    tcase("tar czf a.tar f --use-compress-program xz", files={"f": HELLO, "fk/xz": FAKE},
          root_setup=USR + "\n" + stamp(), env=FAKE_ENV, expect={"log": "xz -c\n"},
          check=archive_file("a.tar", archive(F)), name="the program option word wins over z"),
    tcase("tar cjf a.tar x --use-compress-program=xz y", files={"x": "x", "y": "y", "fk/xz": FAKE},
          root_setup=USR + "\n" + stamp(), env=FAKE_ENV, expect={"log": "xz -c\n"},
          check=archive_file("a.tar", archive(member("x", b"x"), member("y", b"y"))),
          name="the program option word is no operand"),
    tcase("tar cf a.tar x --use-compress-program xz y", files={"x": "x", "y": "y", "fk/xz": FAKE},
          root_setup=USR + "\n" + stamp(), env=FAKE_ENV, expect={"log": "xz -c\n"},
          check=archive_file("a.tar", archive(member("x", b"x"), member("y", b"y")))),
    tcase("tar xzvf a.tar", files={"a.tar": archive(F), "fk/gzip": FAKE}, root_setup=USR,
          env=FAKE_ENV, out="f\n", expect={"f": HELLO, "log": "gzip -dc\n"}),
    tcase("tar czf a.tar f", files={"f": HELLO, "/system/bin/gzip": FAKE}, env={"PATH": None},
          root_setup=USR + "\n" + stamp(), expect={"log": "gzip -c\n"},
          check=archive_file("a.tar", archive(F)),
          name="without PATH the compressor is searched in the system directories"),
    tcase("tar czf a.tar f", files={"f": HELLO}, env={"PATH": "/bin"},
          err="could not execvp gzip/bzip2", status=1, expect={"a.tar": ""},
          name="a compressor that can't be started fails the run"),
    tcase("tar cf a.tar big --use-compress-program=/work/quits", files={"big": HUGE, "quits": QUITS},
          root_setup=USR, err="compressor failed\n", status=1,
          name="a compressor that quits without reading fails the run, tar's writes and all"),
    sh("tar czf small/a.tgz noise", files={"noise": NOISE, "small/": Dir()},
       root_setup="mount -t tmpfs -o size=64k none $ROOT/work/small; printf old > $ROOT/work/small/a.tgz",
       root_after="cp $ROOT/work/small/a.tgz $ROOT/work/got; ls -A $ROOT/work/small > $ROOT/work/left",
       err="\ngzip: stdout: No space left on device\ncompressor failed\n", status=1,
       expect={"got": "old", "left": "a.tgz\n"},
       name="a compressor that meets a full disk: one message, the old archive kept"),
    tcase("tar tf a.tar --use-compress-program=/work/quits", files={"a.tar": archive(F), "quits": QUITS},
          root_setup=USR, err="compressor failed\n", status=1,
          name="a decompressor that gives nothing and fails is said to fail"),
    sh("tar tzf a.tar", files={"a.tar": archive(F)},
       err="\ngzip: stdin: not in gzip format\ncompressor failed\n",
       status=1, name="reading what the decompressor can't read is its failure"),
    tcase("tar xjf a.tar", files={"a.tar": archive(F)}, env={"PATH": "/bin"},
          err="could not execvp gzip/bzip2", status=1, expect={"f": MISSING},
          name="a decompressor that can't be started fails the run"),
    tcase("tar cf a.tar f --use-compress-program", files={"f": HELLO},
          err="could not execvp gzip/bzip2", status=1, name="an option word naming no program"),
    tcase("tar cf a.tar f --use-compress-program=/work/bad",
          files={"f": HELLO, "bad": File("#!/usr/bin/sh\n/usr/bin/cat > /dev/null; exit 3\n", 0o755)},
          root_setup=USR, err="compressor failed\n", status=1, name="a compressor that fails"),
    tcase("tar xvf a.tar --use-compress-program=/work/bad",
          files={"a.tar": archive(F), "bad": File("#!/usr/bin/sh\n/usr/bin/cat; exit 1\n", 0o755)},
          root_setup=USR, out="f\n", err="compressor failed\n", status=1, expect={"f": HELLO},
          name="a decompressor that fails"),
    tcase("tar xvf a.tar --use-compress-program=/work/more",
          files={"a.tar": archive(F), "more": File("#!/usr/bin/sh\n/usr/bin/cat; exec /usr/bin/yes\n",
                                                   0o755)},
          root_setup=USR, out="f\n", expect={"f": HELLO},
          name="a decompressor ended by the broken pipe after the end block"),

    # ---- with GNU tar, gzip and bzip2 ----
    # GNU tar starts its compressor through /bin/sh, which the sandbox's /bin
    # (the tools under test) lacks: GNU tar's side pipes through it instead.
    sh("mkdir out && tar cf - d l ll | /usr/bin/tar xf - -C out", files=TREE,
       root_setup=TREE_SETUP, check=same_tree("d", "out/d"),
       expect={"out/l": Link("d/f"), "out/ll": Link(TARGET150)},
       name="GNU tar extracts our archives"),
    sh("mkdir out && /usr/bin/tar cf - d l ll | tar xf - -C out", files=TREE_GNU,
       root_setup=TREE_SETUP, check=same_tree("d", "out/d", dir_times=False),
       expect={"out/l": Link("d/f"), "out/ll": Link(TARGET150)},
       name="we extract GNU tar's archives"),
    sh("mkdir out && tar czf a.tgz d && /usr/bin/gzip -dc a.tgz | /usr/bin/tar xf - -C out", files=TREE,
       root_setup=TREE_SETUP, check=same_tree("d", "out/d"), name="gzip: ours to GNU tar"),
    sh("mkdir out && /usr/bin/tar cf - d | /usr/bin/gzip > a.tgz && tar xzf a.tgz -C out", files=TREE_GNU,
       root_setup=TREE_SETUP, check=same_tree("d", "out/d", dir_times=False),
       name="gzip: GNU tar to ours"),
    sh("mkdir out && tar cjf a.tbz d && /usr/bin/bzip2 -dc a.tbz | /usr/bin/tar xf - -C out", files=TREE,
       root_setup=TREE_SETUP, check=same_tree("d", "out/d"), name="bzip2: ours to GNU tar"),
    sh("mkdir out && /usr/bin/tar cf - d | /usr/bin/bzip2 > a.tbz && tar xjf a.tbz -C out", files=TREE_GNU,
       root_setup=TREE_SETUP, check=same_tree("d", "out/d", dir_times=False),
       name="bzip2: GNU tar to ours"),
    sh("cd t && tar cf - old u | /usr/bin/tar tvf -", files={"t/": Dir()}, root_setup=EARLY_SETUP,
       out="-rw-r--r-- 0/0               0 1900-01-01 00:00 old\n"
           "-rw-r--r-- 3000000/3000001   0 2001-09-09 01:46 u\n",
       name="GNU tar reads our base-256 times and ids"),
    sh("cd t && /usr/bin/tar cf - old u | tar tvf -", files={"t/": Dir()}, root_setup=EARLY_SETUP,
       out=EARLY_LONG, name="we read GNU tar's base-256 times and ids"),
    sh("/usr/bin/tar cf a.tar f g && printf X | /usr/bin/dd of=a.tar bs=1 seek=1024 conv=notrunc"
       " status=none && tar xvf a.tar", files={"f": HELLO, "g": "g"}, root_setup=stamp(),
       out="f\n", err="tar: bad header checksum\n", status=1, expect={"X": MISSING},
       name="a damaged header in GNU tar's archive ends the run"),
    sh("/usr/bin/tar cf - d | tar tv", files={"d/f": HELLO, "d/l": Link("f")},
       root_setup=stamp(),
       out=lambda got: None if sorted(got.decode().splitlines()) == sorted([
           "drwxr-xr-x 0/0        0 %s d/" % WHEN,
           "-rw-r--r-- 0/0        6 %s d/f" % WHEN,
           "lrwxrwxrwx 0/0        0 %s d/l -> f" % WHEN]) else "listing %r" % got,
       name="we list GNU tar's archives"),
]

run(cases)
