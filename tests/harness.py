"""Table-driven tests of the tools.

A test file holds a list of cases and calls run(cases).  Each case gives the
command line, the standard input and the files before the run, and the
standard output, standard error, exit status and files that the user must see
afterwards.  The cases run against the tool directory given with --bin.

Plain cases run in a fresh scratch directory.  Cases with sandbox=True run in
private mount and UTS namespaces, chrooted into a fresh fixture root (see
sandbox.sh); their absolute file paths ("/system/etc/passwd") are inside that
root, relative ones inside /work, the working directory.
"""

import argparse
import atexit
import concurrent.futures
import os
import pty
import threading
import tty as termios_modes
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ANY = object()


def _time_scale():
    text = os.environ.get("QOR_TIME_SCALE") or "1"
    try:
        scale = float(text)
    except ValueError:
        scale = 0
    if not scale > 0:
        raise SystemExit("QOR_TIME_SCALE must be a number above 0, not %r" % text)
    return scale


# How much slower than an idle machine this run may be (a small or busy
# machine, an emulator, the sanitizers): every limit on waiting grows by it,
# so that such a machine slows the tests without failing them.
TIME_SCALE = _time_scale()


def scaled(seconds):
    """A limit on waiting, for this machine: seconds times QOR_TIME_SCALE."""
    return seconds * TIME_SCALE


class Link:
    """A symbolic link, as a file to create or as what a path must be."""

    def __init__(self, target):
        self.target = target

    def __repr__(self):
        return "Link(%r)" % self.target


class Dir:
    """A directory (optionally with a mode) to create or to expect."""

    def __init__(self, mode=None):
        self.mode = mode

    def __repr__(self):
        return "Dir(%s)" % (oct(self.mode) if self.mode is not None else "")


class File:
    """File content with a mode, to create or to expect (mode None: any)."""

    def __init__(self, content=b"", mode=None):
        self.content = content
        self.mode = mode

    def __repr__(self):
        return "File(%r, %s)" % (self.content, oct(self.mode) if self.mode is not None else None)


class Fifo:
    def __repr__(self):
        return "Fifo()"


MISSING = None  # expected: the path does not exist


def case(args, stdin=b"", out=b"", err=b"", status=0, files=None, expect=None,
         setup=None, check=None, sandbox=False, proc=None, env=None, name=None,
         timeout=30, cwd=".", root_setup=None, uid=None, gid=None, groups=None,
         prepare=None, root_after=None, tty=None, tty_out=b"", tty_mode=None,
         tty_mode_after=None):
    """One row: args is a command line (split like a shell does) or a list;
    status is a number, ANY, or a callable taking the exit status (negative:
    the signal that ended the tool) and returning an error text or None;
    out/err are exact bytes or str, ANY, a compiled regex, or a callable
    taking the bytes and returning an error text or None; files maps paths to
    content (str/bytes), File, Dir, Link or Fifo before the run; expect maps
    paths to the same (or MISSING) after it; setup is a shell snippet run in
    the scratch directory before (plain cases only); check(dir) returns an
    error text or None; proc maps names to the content of a fake /proc.
    Sandbox cases only: root_setup is a shell snippet run inside the private
    namespaces before the chroot, with $ROOT naming the fixture root (mount a
    tmpfs there, say); root_after is a shell snippet run there after the tool
    (copy what a private mount holds out to $ROOT, where expect and check
    see it); uid/gid run the tool as that user and group (with no
    supplementary groups); groups (a list of ids, without uid) runs it as
    root with those supplementary groups.
    prepare(paths), for what a table can't say, is called with {"work": ...,
    "root": ..., "tty": ...} (host paths; "tty" with a terminal) after the
    files are made and may return a dict: "stdin", a descriptor to give the
    tool instead of the stdin bytes; "subst", texts to replace in the
    arguments and expected output; "after", a callable run once the tool has
    ended, returning an error text or None; "cleanup", a callable run at the
    very end.
    tty lists the descriptors (of 0, 1, 2) that get one pseudo-terminal in
    raw mode instead of the pipes (an empty list: a terminal that the tool
    opens by its name); tty_out is what must be read from its other side
    (matched like out and err).  "{tty}" in the arguments and expected
    output stands for the terminal's path, "{pts}" for it below /dev.
    tty_mode is the mode it gets before the run, tty_mode_after the mode it
    must have after it.
    timeout is in seconds on an idle machine; the run waits scaled(timeout)."""
    return dict(args=args, stdin=stdin, out=out, err=err, status=status,
                files=files or {}, expect=expect or {}, setup=setup, check=check,
                sandbox=sandbox, proc=proc, env=env, name=name, timeout=timeout, cwd=cwd,
                root_setup=root_setup, uid=uid, gid=gid, groups=groups,
                prepare=prepare, root_after=root_after, tty=None if tty is None else tuple(tty),
                tty_out=tty_out, tty_mode=tty_mode, tty_mode_after=tty_mode_after)


def with_umask(mask, command):
    """A command line (a string, as a shell reads it) run under an explicit
    umask, for the cases whose modes depend on it."""
    return ["sh", "-c", "umask %s && exec %s" % (mask, command)]


def all_of(*checks):
    """A check made of several: the first error text any of them returns."""
    def check(work):
        for c in checks:
            msg = c(work)
            if msg:
                return msg
        return None
    return check


def same_file(a, b):
    """A check that paths a and b (in the work directory) are one file."""
    def check(work):
        sa, sb = os.lstat(os.path.join(work, a)), os.lstat(os.path.join(work, b))
        if (sa.st_dev, sa.st_ino) != (sb.st_dev, sb.st_ino):
            return "%s and %s are not the same file" % (a, b)
        return None
    return check


def created(tool, *names):
    """What tool -v reports for the directories it made."""
    return "".join("%s: created directory `%s'\n" % (tool, n) for n in names)


def as_started(*entries):
    """The lines of these environment entries as a command started with
    them prints them: in order, reversed under qemu-user, which reverses
    environments."""
    order = entries if runs_native("true") else reversed(entries)
    return "".join(entry + "\n" for entry in order)


def as_user(args, uid=1000):
    """A command line run as an ordinary user (that uid and gid, no
    supplementary groups), where permission bits hold: through the host's
    setpriv, for plain cases."""
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + _argv(args)


def without_capability(name, args, setpriv="setpriv"):
    """A command line run without the capability name (sys_nice, say),
    which it can't gain back; setpriv names the host's setpriv (its full
    path in sandbox cases)."""
    return [setpriv, "--inh-caps=-all", "--bounding-set=-" + name] + _argv(args)


def still_waiting(tool, arg, limit="0.4"):
    """A row: tool accepts arg and still waits after limit seconds.  The
    limit stays as it is on a slow machine, where the tool can only seem to
    wait longer."""
    return case(["timeout", limit, tool, arg], status=124, name="%s %s still waits" % (tool, arg))


def remove_tree(top):
    """Removes a scratch tree whatever modes a tool left in it: a folder
    that can't be read or changed gets its owner's rights, once."""
    fixed = set()

    def fix_and_retry(func, path, _exc):
        if path in fixed:
            return
        fixed.add(path)
        try:
            for p in (os.path.dirname(path), path):
                if not os.path.islink(p):
                    os.chmod(p, stat.S_IMODE(os.lstat(p).st_mode) | stat.S_IRWXU)
            if func in (os.unlink, os.remove, os.rmdir):
                func(path)
            else:
                shutil.rmtree(path, onerror=fix_and_retry)
        except OSError:
            pass

    shutil.rmtree(top, onerror=fix_and_retry)


def b(x):
    return x.encode() if isinstance(x, str) else x


def _make(path, entry):
    parent = os.path.dirname(path)
    if parent:
        os.makedirs(parent, exist_ok=True)
    if isinstance(entry, Dir):
        os.makedirs(path, exist_ok=True)
        if entry.mode is not None:
            os.chmod(path, entry.mode)
    elif isinstance(entry, Link):
        os.symlink(entry.target, path)
    elif isinstance(entry, Fifo):
        os.mkfifo(path)
    elif isinstance(entry, File):
        with open(path, "wb") as f:
            f.write(b(entry.content))
        if entry.mode is not None:
            os.chmod(path, entry.mode)
    else:
        with open(path, "wb") as f:
            f.write(b(entry))


def _check_path(path, entry):
    if entry is MISSING:
        if os.path.lexists(path):
            return "should not exist"
        return None
    if not os.path.lexists(path):
        return "missing"
    st = os.lstat(path)
    if isinstance(entry, Link):
        if not stat.S_ISLNK(st.st_mode):
            return "not a symbolic link"
        got = os.readlink(path)
        return None if got == entry.target else "link to %r, expected %r" % (got, entry.target)
    if isinstance(entry, Dir):
        if not stat.S_ISDIR(st.st_mode):
            return "not a directory"
        if entry.mode is not None and stat.S_IMODE(st.st_mode) != entry.mode:
            return "mode %o, expected %o" % (stat.S_IMODE(st.st_mode), entry.mode)
        return None
    if isinstance(entry, Fifo):
        return None if stat.S_ISFIFO(st.st_mode) else "not a FIFO"
    if not stat.S_ISREG(st.st_mode):
        return "not a regular file"
    content = entry.content if isinstance(entry, File) else entry
    if isinstance(entry, File) and entry.mode is not None and stat.S_IMODE(st.st_mode) != entry.mode:
        return "mode %o, expected %o" % (stat.S_IMODE(st.st_mode), entry.mode)
    if content is ANY:
        return None
    with open(path, "rb") as f:
        got = f.read()
    if got != b(content):
        return "content %r, expected %r" % (got[:400], b(content)[:400])
    return None


def _match(got, want, subst):
    if want is ANY:
        return None
    if callable(want) and not isinstance(want, re.Pattern):
        return want(got)
    if isinstance(want, re.Pattern):
        pat = want
        if isinstance(pat.pattern, str):
            pat = re.compile(b(pat.pattern), pat.flags & ~re.UNICODE)
        return None if pat.fullmatch(got) else "%r does not match /%s/" % (got[:600], want.pattern)
    want = b(want)
    for k, v in subst.items():
        want = want.replace(b(k), b(v))
    return None if got == want else "got %r\n      expected %r" % (got[:600], want[:600])


def _argv(args):
    return shlex.split(args) if isinstance(args, str) else list(args)


def _under_app_filter(bindir, launcher):
    """A tool folder for this run (removed at its end) in place of bindir:
    each tool's name there is the launcher, which runs the tool, kept in
    .app-real beside it, under the system call filter of Android's app
    sandbox (tests/app_sandbox); links stay links.  Only the suite's tools
    are filtered, not the programs that a row starts around them."""
    if not os.path.isfile(launcher):
        raise SystemExit("QOR_APP_LAUNCHER: no launcher at %s (an x86-64 build makes it where it finds"
                         " the list of calls, see tests/app_sandbox)" % launcher)
    top = tempfile.mkdtemp(prefix="qor-app-", dir=os.path.dirname(bindir))
    atexit.register(shutil.rmtree, top, True)
    os.chmod(top, 0o755)
    real = os.path.join(top, ".app-real")
    os.mkdir(real)

    def place(src, dst):
        try:
            os.link(src, dst)
        except OSError:
            shutil.copy2(src, dst)

    for name in os.listdir(bindir):
        path = os.path.join(bindir, name)
        if os.path.islink(path):
            os.symlink(os.readlink(path), os.path.join(top, name))
        elif os.path.isfile(path):
            place(path, os.path.join(real, name))
            place(launcher, os.path.join(top, name))
    return top


class Runner:
    def __init__(self, bindir):
        self.bindir = os.path.abspath(bindir)
        self.dynamic = self._is_dynamic()
        # QOR_APP_LAUNCHER: the tools run under the app sandbox's filter.
        launcher = os.environ.get("QOR_APP_LAUNCHER")
        if launcher:
            self.bindir = _under_app_filter(self.bindir, launcher)

    def _is_dynamic(self):
        probe = os.path.join(self.bindir, "true")
        try:
            with open(probe, "rb") as f:
                data = f.read()
        except OSError:
            return False
        return b"/lib64/ld-linux" in data or b"/lib/ld-linux" in data

    def env(self, c, sandboxed):
        e = {"PATH": "/bin" if sandboxed else self.bindir + ":/usr/bin:/bin",
             "LC_ALL": "C", "TZ": "UTC", "HOME": "/"}
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if k in os.environ:
                e[k] = os.environ[k]
        if c["env"]:
            for k, v in c["env"].items():
                if v is None:
                    e.pop(k, None)
                else:
                    e[k] = v
        if sandboxed and "PATH" not in e:
            e["QOR_SANDBOX_NO_PATH"] = "1"  # sandbox.sh itself can't tell
        return e

    def run(self, c):
        top = tempfile.mkdtemp(prefix="qor-test-")
        try:
            return self._run_in(c, top)
        finally:
            remove_tree(top)

    def _run_in(self, c, top):
        argv = _argv(c["args"])
        if c["sandbox"]:
            root = os.path.join(top, "root")
            work = os.path.join(root, "work")
            for d in ("system/etc", "data/local/tmp", "tmp/run", "work"):
                os.makedirs(os.path.join(root, d), exist_ok=True)
        else:
            root = None
            work = os.path.join(top, "work")
            os.makedirs(work)
        subst = {"{work}": "/work" if c["sandbox"] else work}
        for path, entry in c["files"].items():
            if os.path.isabs(path):
                if not root:
                    raise SystemExit("absolute path %s in a plain case" % path)
                full = root + path
            else:
                full = os.path.join(work, path)
            _make(full, entry)
        if c["setup"]:
            if c["sandbox"]:
                raise SystemExit("setup runs only in plain cases")
            subprocess.run(["sh", "-ec", c["setup"]], cwd=work, check=True, env=SETUP_ENV)
        cwd = os.path.normpath(os.path.join(work, c["cwd"]))
        terminal = None
        try:
            paths = {"work": work, "root": root}
            more_subst = {}
            if c["tty"] is not None:
                terminal = _Terminal(c["tty_mode"])
                paths["tty"] = terminal.path
                more_subst = {"{tty}": terminal.path, "{pts}": os.path.relpath(terminal.path, "/dev")}
            prepared = {}
            if c["prepare"]:
                prepared = c["prepare"](paths) or {}
                more_subst.update(prepared.get("subst", {}))
            for k, v in more_subst.items():
                subst[k] = v
                argv = [a.replace(k, v) for a in argv]
            try:
                return self._run_tool(c, top, root, work, cwd, argv, subst, prepared, terminal)
            finally:
                if prepared.get("cleanup"):
                    prepared["cleanup"]()
        finally:
            if terminal:
                terminal.close()

    def _run_tool(self, c, top, root, work, cwd, argv, subst, prepared, terminal):
        if c["sandbox"]:
            procdir = "-"
            if c["proc"] is not None:
                procdir = os.path.join(top, "proc")
                for name, content in c["proc"].items():
                    _make(os.path.join(procdir, name), content)
                os.makedirs(procdir, exist_ok=True)
            tool = argv[0] if "/" in argv[0] else "/bin/" + argv[0]
            inner_wd = "/" + os.path.relpath(cwd, root)
            cmd = [os.path.join(HERE, "sandbox.sh"), root, self.bindir, inner_wd,
                   "1" if self.dynamic else "0", procdir, "--", tool] + argv[1:]
            exe = None
        else:
            if c["root_setup"] or c["root_after"] or c["uid"] is not None:
                raise SystemExit("root_setup, root_after and uid go with sandbox=True")
            cmd = argv
            exe = argv[0] if "/" in argv[0] else os.path.join(self.bindir, argv[0])
            if not os.path.exists(exe):
                exe = shutil.which(argv[0]) or exe
        env = self.env(c, c["sandbox"])
        if c["sandbox"]:
            if c["root_setup"]:
                env["QOR_SANDBOX_SETUP"] = c["root_setup"]
            if c["root_after"]:
                env["QOR_SANDBOX_AFTER"] = c["root_after"]
            if c["uid"] is not None:
                env["QOR_SANDBOX_UID"] = str(c["uid"])
                env["QOR_SANDBOX_GID"] = str(c["gid"] if c["gid"] is not None else c["uid"])
            if c["groups"] is not None:
                env["QOR_SANDBOX_GROUPS"] = ",".join(str(g) for g in c["groups"]) or "-"
        timeout = scaled(c["timeout"])
        if terminal:
            p = _run_on_terminal(cmd, exe, c, cwd, env, timeout, terminal)
            if p is None:
                return ["timed out after %gs" % timeout]
        else:
            stdin_args = {"input": b(c["stdin"])}
            if "stdin" in prepared:
                stdin_args = {"stdin": prepared["stdin"]}
            p = _run_in_group(cmd, exe, cwd, env, timeout, stdin_args)
            if p is None:
                return ["timed out after %gs" % timeout]
        problems = []
        outputs = [("stdout", p.stdout, c["out"]), ("stderr", p.stderr, c["err"])]
        if terminal:
            if c["tty_mode_after"] is not None and terminal.mode() != c["tty_mode_after"]:
                problems.append("terminal mode %o, expected %o" % (terminal.mode(), c["tty_mode_after"]))
            outputs.append(("terminal", terminal.received(timeout), c["tty_out"]))
        for label, got, want in outputs:
            msg = _match(got, want, subst)
            if msg:
                problems.append("%s: %s" % (label, msg))
        if callable(c["status"]):
            msg = c["status"](p.returncode)
            if msg:
                problems.append("status: %s" % msg)
        elif c["status"] is not ANY and p.returncode != c["status"]:
            problems.append("status %d, expected %d" % (p.returncode, c["status"]))
        for path, entry in c["expect"].items():
            full = root + path if os.path.isabs(path) else os.path.join(work, path)
            msg = _check_path(full, entry)
            if msg:
                problems.append("%s: %s" % (path, msg))
        if c["check"]:
            msg = c["check"](work)
            if msg:
                problems.append("check: %s" % msg)
        if prepared.get("after"):
            msg = prepared["after"]()
            if msg:
                problems.append("after: %s" % msg)
        return problems


class _Terminal:
    """A case's pseudo-terminal: its slave side in raw mode (no newline
    translation, no echo), held open until the tool has ended, so that what
    the tool writes there, on a descriptor or by the name, is all read."""

    def __init__(self, mode):
        self.master, self.slave = pty.openpty()
        self.path = os.ttyname(self.slave)
        termios_modes.setraw(self.slave)
        if mode is not None:
            os.chmod(self.path, mode)
        self.chunks = []
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: every holder of the terminal closed it
                return
            if not data:
                return
            self.chunks.append(data)

    def mode(self):
        return stat.S_IMODE(os.stat(self.path).st_mode)

    def received(self, timeout):
        """All the bytes written to the terminal; once the tool has ended."""
        self._close_slave()
        self.reader.join(timeout)
        return b"".join(self.chunks)

    def _close_slave(self):
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    def close(self):
        self._close_slave()
        self.reader.join(1)
        os.close(self.master)


def _end_group(p):
    """Kills what is left of the row's process group: a tool that a row
    leaves running (after a time-out, say) must not go on writing."""
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _run_in_group(cmd, exe, cwd, env, timeout, stdin_args):
    """Runs cmd in a process group of its own and returns the finished
    process, or None after the time-out; either way nothing of the group
    is left running."""
    data = stdin_args.get("input")
    stdin = subprocess.PIPE if "input" in stdin_args else stdin_args["stdin"]
    p = subprocess.Popen(cmd, executable=exe, stdin=stdin, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=cwd, env=env, process_group=0)
    try:
        out, err = p.communicate(data, timeout=timeout)
    except subprocess.TimeoutExpired:
        _end_group(p)
        p.communicate()
        return None
    _end_group(p)
    return subprocess.CompletedProcess(cmd, p.returncode, out, err)


def _run_on_terminal(cmd, exe, c, cwd, env, timeout, terminal):
    """Runs cmd with the descriptors c["tty"] on the terminal; returns the
    finished process (stdout and stderr read from their pipes), or None
    after the time-out."""
    if c["stdin"] and 0 in c["tty"]:
        raise SystemExit("stdin goes through a pipe: leave 0 out of tty")
    streams = [terminal.slave if fd in c["tty"] else subprocess.PIPE for fd in (0, 1, 2)]
    p = subprocess.Popen(cmd, executable=exe, stdin=streams[0], stdout=streams[1],
                         stderr=streams[2], cwd=cwd, env=env)
    try:
        out, err = p.communicate(b(c["stdin"]) if 0 not in c["tty"] else None, timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return None
    p.stdout, p.stderr = out or b"", err or b""
    return p


# root_setup snippets for sandbox cases that run a host shell script
# ("/usr/bin/sh", "-c", ...) around the tool: the host's /usr and library
# folders inside the root, so host tools work there by full path.
HOST_SHELL_SETUP = ('for d in /usr /lib /lib64; do if [ -L "$d" ]; then ln -sfn "$(readlink "$d")" "$ROOT$d";'
                    ' elif [ -d "$d" ]; then mkdir -p "$ROOT$d" && mount --rbind "$d" "$ROOT$d"; fi; done')
# With a fake /proc, /proc/self is the first process's own folder; this
# makes it a link into a proc mount of the namespace, so that every process
# of the script sees its own (the sanitizer reads its maps there).
OWN_PROC_SELF = ("umount $ROOT/proc/self && rmdir $ROOT/proc/self && mkdir $ROOT/realproc"
                 " && mount -t proc proc $ROOT/realproc && ln -s /realproc/self $ROOT/proc/self")


def traced(args, trace, *options):
    """A sandbox command line: args run under the host's strace -f (the
    case's root_setup holds HOST_SHELL_SETUP), which writes every call on
    names and descriptors, with the paths of the descriptors, to the file
    trace (a path inside the fixture root); options go to strace as well
    (-e inject=..., say).  A sanitizer build's leak check can't run under a
    tracer, so it is off."""
    asan = os.environ.get("ASAN_OPTIONS")
    return (["/usr/bin/strace", "-f", "-y", "-qq", "-e", "signal=none", "-e", "trace=%file,%desc",
             "-o", trace, "-E", "ASAN_OPTIONS=%sdetect_leaks=0" % (asan + ":" if asan else "")]
            + list(options) + _argv(args))


# setup snippets get the host's own tools, as root_setup ones do in the
# sandbox: not what a version manager puts first on PATH, whose python3
# shim takes seconds to start.
SETUP_ENV = dict(os.environ, PATH="/usr/sbin:/usr/bin:/sbin:/bin")

def system_shell(root="$ROOT"):
    """root_setup snippet for sandbox cases that start a script without
    "#!", which the launchers hand to "/system/bin/sh": a static shell
    (busybox's, which any build can start in any root) at that path in the
    fixture root, or in the root given (a new root inside it)."""
    return ('mkdir -p {r}/system/bin && : > {r}/system/bin/sh && '
            'mount --bind "$(command -v busybox)" {r}/system/bin/sh').format(r=root)


# The host and domain names that named_sandbox cases find in their UTS
# namespace.
HOST_NAMES = "hostname qorbox && domainname qordomain"


def named_sandbox(args, **kw):
    """A sandbox case whose host name is qorbox and domain name qordomain;
    setup_names, when given, is the root_setup that names them instead."""
    return case(args, sandbox=True, root_setup=kw.pop("setup_names", HOST_NAMES), **kw)


_ELF_MACHINES = {62: "x86_64", 183: "aarch64"}


def tool_machine(tool):
    """The machine the tool under test is built for, as uname -m names it
    ("x86_64", "aarch64").  Reads --bin from the command line, so a test
    file can build its cases before run()."""
    bindir = sys.argv[sys.argv.index("--bin") + 1]
    with open(os.path.join(bindir, tool), "rb") as f:
        header = f.read(20)
    return _ELF_MACHINES.get(int.from_bytes(header[18:20], "little"))


def runs_native(tool):
    """True when the tool under test is built for this machine, False when
    it runs through an emulator (qemu-user passes some system calls, such
    as the module calls, to no kernel)."""
    return tool_machine(tool) == os.uname().machine


def run(cases, jobs=4):
    """Runs the cases and exits with 0 when all pass; jobs cases at once
    (more for a table whose rows mostly wait on the clock)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="directory of the tools under test")
    ap.add_argument("-k", help="run only cases whose name or command contains this")
    ap.add_argument("-j", dest="jobs", type=int, default=jobs, help="cases run at once")
    opts = ap.parse_args()
    runner = Runner(opts.bin)
    chosen = []
    for c in cases:
        label = c["name"] or (c["args"] if isinstance(c["args"], str) else shlex.join(
            [a.decode(errors="replace") if isinstance(a, bytes) else a for a in c["args"]]))
        if opts.k and opts.k not in label:
            continue
        chosen.append((label, c))
    # Cases are independent (each has its own scratch directory), so a few
    # run at once; the report keeps the table's order.
    with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
        results = list(pool.map(lambda lc: runner.run(lc[1]), chosen))
    failed = 0
    for (label, _), problems in zip(chosen, results):
        if problems:
            failed += 1
            print("FAIL %s" % label)
            for m in problems:
                print("    " + m)
    print("%d passed, %d failed" % (len(chosen) - failed, failed))
    sys.exit(1 if failed or not chosen else 0)

