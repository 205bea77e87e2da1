import stat

from file_checks import attrs
from harness import Fifo, all_of, Link, MISSING, case, run

USAGE = ("usage: mknod [-m mode] filename type major minor\n"
         "       mkfifo [-m mode] filename\n"
         "type == {b|c|u|p}\n")


def node(path, kind, mode, dev=None):
    """path is a node of the kind (stat.S_IFIFO, ...), with the permission
    bits mode and, for a device, the numbers dev = (major, minor)."""
    return attrs(path, kind=kind, mode=mode, rdev=dev)


def um(mask, command):
    """The command run under the given umask."""
    return ["sh", "-c", "umask %s && exec %s" % (mask, command)]


fifo, chrdev, blkdev = stat.S_IFIFO, stat.S_IFCHR, stat.S_IFBLK

cases = [
    case("mknod", err="mknod: " + USAGE, status=1),
    case("mkfifo", name="mkfifo alone"),
    case(um("022", "mknod f p"), check=node("f", fifo, 0o644)),
    case(um("022", "mknod c c 4 5"), check=node("c", chrdev, 0o644, (4, 5)),
         name="the major number is used"),
    case(um("022", "mknod u u 1 3"), check=node("u", chrdev, 0o644, (1, 3))),
    case(um("022", "mknod b b 7 70000"), check=node("b", blkdev, 0o644, (7, 70000)),
         name="a minor number beyond 16 bits is kept whole"),
    case("mknod c c 4", err="mknod: " + USAGE, status=1, expect={"c": MISSING}),
    case("mknod f", err="mknod: " + USAGE, status=1, expect={"f": MISSING}),
    case("mknod f p 1 2 3", err="mknod: " + USAGE, status=1, expect={"f": MISSING}),
    case("mknod f x 1 2", err="mknod: [bcup] expected\n", status=1, expect={"f": MISSING}),
    case("mknod f cc 1 2", err="mknod: [bcup] expected\n", status=1, expect={"f": MISSING}),
    case(["mknod", "f", "", "1", "2"], err="mknod: [bcup] expected\n", status=1,
         name="an empty type word"),
    case(um("077", "mknod f p"), check=node("f", fifo, 0o600),
         name="the umask bits are cleared, not subtracted"),
    case(um("777", "mkfifo a"), check=node("a", fifo, 0o000)),
    case(um("022", "mknod -m 600 f p"), check=node("f", fifo, 0o600)),
    case(um("022", "mknod f -m 640 c 1 2"), check=node("f", chrdev, 0o640, (1, 2)),
         name="-m between operands"),
    case(um("022", "mknod -m g+w f p"), check=node("f", fifo, 0o664)),
    case("mknod -m 600", err="mknod: " + USAGE, status=1),
    case("mknod f p -m", err="mknod: " + USAGE, status=1, expect={"f": MISSING},
         name="-m as the last argument"),
    case("mknod -mm 600 f p", err="mknod: [augo] expected\n", status=1, expect={"f": MISSING},
         name="a second m in a word takes the next argument"),
    case("mknod -mm 600 u+x", err="mknod: " + USAGE, status=1,
         name="two m letters take two arguments"),
    case("mknod -m u+q f p", err="mknod: [rwxst] expected\n", status=1, expect={"f": MISSING}),
    case("mknod f p", files={"f": "x"}, err="mknod: file exists\n", expect={"f": "x"}),
    case("mknod d/f p", err="mknod: file not found\n"),
    case("mkfifo a", files={"a": "x"}, err="mkfifo: file exists\n", expect={"a": "x"}),
    case(um("022", "mkfifo a b d"), check=all_of(node("a", fifo, 0o644), node("b", fifo, 0o644),
                                                node("d", fifo, 0o644))),
    case(um("022", "mkfifo a -m 600 b"), check=all_of(node("a", fifo, 0o644),
                                                     node("b", fifo, 0o644)),
         expect={"-m": MISSING, "600": MISSING}, name="an option after the first name is skipped"),
    case(um("077", "mkfifo -m 600 a"), check=node("a", fifo, 0o600)),
    case(um("022", "mkfifo -m g+w a"), check=node("a", fifo, 0o664)),
    case("mkfifo x a", files={"x": ""}, err="mkfifo: file exists\n", expect={"a": Fifo()},
         name="mkfifo goes on after a failure"),
    case("mkfifo -m", err="mkfifo: " + USAGE, status=1),
    case("mkfifo -m 9 a", err="mkfifo: {+|-|=} expected\n", status=1, expect={"a": MISSING}),
    case(["sh", "-c", 'ln -s "$(command -v mknod)" mkx && exec ./mkx f p'],
         err="mknod: argv[0] has to be mknod or mkfifo.\n", status=1, expect={"f": MISSING}),
]
run(cases)
