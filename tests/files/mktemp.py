import os
import re
import stat

from harness import Dir, MISSING, case, run

USAGE = "usage: mktemp [-q] [-u] template\n"
FAILED = "mktemp: mkstemp failed!\n"


def made(pattern, exists=True):
    """Standard output is a path matching pattern (a regex over the path);
    the file is there, empty, mode 0600 (or gone, with exists=False).  The
    path is looked up inside the sandbox root or the scratch directory."""
    seen = {}

    def out(got):
        text = got.decode()
        if not re.fullmatch(pattern, text):
            return "%r does not match %s" % (text, pattern)
        seen["path"] = text
        return None

    def check(work):
        path = seen.get("path")
        if path is None:
            return "no path printed"
        # Absolute paths are inside the sandbox root, of which work is /work.
        full = os.path.dirname(work) + path if os.path.isabs(path) else os.path.join(work, path)
        if not exists:
            return None if not os.path.lexists(full) else "%s still exists" % path
        if not os.path.isfile(full):
            return "%s was not created" % path
        st = os.lstat(full)
        if stat.S_IMODE(st.st_mode) != 0o600 or st.st_size != 0:
            return "%s: mode %o size %d" % (path, stat.S_IMODE(st.st_mode), st.st_size)
        return None
    return out, check


def mk(args, pattern, exists=True, **kw):
    out, check = made(pattern, exists)
    return case(args, out=out, check=check, sandbox=True, **kw)


X6 = "[A-Za-z0-9]{6}"


def one_empty_file(pattern):
    """The scratch directory holds one file, named after pattern (a regex),
    and it is empty."""
    def check(work):
        names = os.listdir(work)
        if len(names) != 1 or not re.fullmatch(pattern, names[0]):
            return "files %r, expected one matching %s" % (names, pattern)
        size = os.path.getsize(os.path.join(work, names[0]))
        return None if size == 0 else "%s holds %d bytes" % (names[0], size)
    return check


cases = [
    mk("mktemp abc.XXXXXX", "/data/local/tmp/abc\\." + X6, env={"TMPDIR": None},
       name="the default directory"),
    mk("mktemp abc.XXXXXXXXXX", "/data/local/tmp/abc\\.[A-Za-z0-9]{10}", env={"TMPDIR": None},
       name="every trailing X is replaced"),
    mk("mktemp abc.XXXXXX", "/tmp/abc\\." + X6, env={"TMPDIR": "/tmp"}),
    mk("mktemp abc.XXXXXX", "/abc\\." + X6, env={"TMPDIR": ""},
       name="an empty TMPDIR is used as it is"),
    mk("mktemp -p /tmp abc.XXXXXX", "/tmp/abc\\." + X6, env={"TMPDIR": "/data"}),
    mk("mktemp -p/tmp abc.XXXXXX", "/tmp/abc\\." + X6),
    mk("mktemp -p /data -p /tmp abc.XXXXXX", "/tmp/abc\\." + X6, name="the last -p counts"),
    mk("mktemp ./abc.XXXXXX", "\\./abc\\." + X6, env={"TMPDIR": "/tmp"},
       name="a template with a slash is used unchanged"),
    mk("mktemp -t -q abc.XXXXXX extra", "/data/local/tmp/abc\\." + X6, env={"TMPDIR": None}),
    mk("mktemp -u abc.XXXXXX", "/data/local/tmp/abc\\." + X6, exists=False, env={"TMPDIR": None}),
    mk("mktemp -qu abc.XXXXXX", "/data/local/tmp/abc\\." + X6, exists=False,
       env={"TMPDIR": None}),
    case("mktemp abc", err=FAILED, status=1, sandbox=True),
    case("mktemp abc.XXXXX", err=FAILED, status=1, sandbox=True, name="five X are too few"),
    case("mktemp -q abc", status=1, sandbox=True),
    case("mktemp -p /nowhere abc.XXXXXX", err=FAILED, status=1, sandbox=True),
    case("mktemp -p /tmp a.XXXXXX", uid=1000, err=FAILED, status=1, sandbox=True,
         root_setup="chmod 755 $ROOT/tmp", name="a directory the user may not write"),
    case("mktemp -x abc.XXXXXX", out=USAGE, status=1, sandbox=True),
    case("mktemp --u abc.XXXXXX", out=USAGE, status=1, sandbox=True),
    case("mktemp -r abc.XXXXXX", out=USAGE, status=1, sandbox=True),
    case("mktemp", out=USAGE, status=0, sandbox=True),
    case("mktemp -q", out=USAGE, status=1, sandbox=True),
    case("mktemp -p", out=USAGE, status=1, sandbox=True, name="-p as the last argument"),
    case("mktemp -q -p", out=USAGE, status=1, sandbox=True),
    case(["sh", "-c", "exec mktemp -p . abc.XXXXXX >/dev/full"], err="mktemp: write error: no space left on device/quota exceeded\n",
         status=1, name="a path that can't be written fails"),
    case(["sh", "-c", "exec mktemp ./mmXXXXXX >&-"], err="mktemp: write error: bad file descriptor\n", status=1,
         check=one_empty_file("mm" + X6), name="with standard output closed the new file stays empty"),
    case(["sh", "-c", "exec mktemp -q ./mmXXXXXX >/dev/full"], status=1, check=one_empty_file("mm" + X6),
         name="-q keeps a path that can't be written quiet too"),
    case(["sh", "-c", "exec mktemp ./mmXXXXXX >&- 2>&-"], status=1, check=one_empty_file("mm" + X6),
         name="with standard output and error closed"),
]
run(cases)
