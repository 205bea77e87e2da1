"""A tool held in a system call until another process has acted.

held() gives a command line that runs the tool stopped at its start, and
attaches the host's strace to it (-p), which holds the first call of a set
on its way in or out with a delay that never runs out.  The driver (DRIVER,
run by the host's python3) watches the trace; once the held call's line
is there, it runs the swap of the pair whose pattern matches it, checks
that the tool is still held, and only then lets it go: it stops the tool
with SIGSTOP, ends that strace (which leaves the call to finish, and the
tool stops right after it) and, while pairs are left, attaches a new
strace for the next held call before it lets the tool go on.  A row thus
waits for the event it is about, and for nothing else: no hold lasts
longer than the swap it is for.

A pair is a dict: "pattern" (a regex a held call's trace line matches),
"swap" (a shell snippet), and optionally "exclude" (a regex the line must
not match), "cwd" (where the swap runs), "root" (True: the swap runs as
root, not as user 1000), "skip" (how many matching calls go by first).
"""

import json
import os
import shlex

from harness import scaled

# The delay of a held call, in microseconds: far longer than any row, since
# the driver ends it, not the clock.
FOREVER_US = 3600 * 1000000

DRIVER = r"""
import ctypes, json, os, re, signal, subprocess, sys, time
cfg = json.loads(sys.argv[1])
command = sys.argv[2:]
trace, where, calls, limit = cfg["trace"], cfg["where"], cfg["calls"], cfg["limit"]
options = [o.replace("{cwd}", os.getcwd()) for o in cfg["options"]]
pairs = list(cfg["pairs"])
if cfg.get("plan") and os.path.exists(cfg["plan"]):
    with open(cfg["plan"]) as f:
        pairs += [json.loads(l) for l in f if l.strip()]
names = set(c.lstrip("?") for c in calls.split(","))
call_line = re.compile(r"^(\d+ +)?(\w+)\(")

def stop(status, why):
    sys.stderr.write("race: %s\n" % why)
    sys.stderr.flush()
    try:
        os.kill(tool, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os._exit(status)

def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return "X"

def text():
    try:
        with open(trace, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""

def ended():
    pid, status = os.waitpid(tool, os.WNOHANG)
    return status if pid else None

def finish(status):
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    os._exit(os.WEXITSTATUS(status))

def wait_state(want, pid):
    end = time.monotonic() + limit
    while state(pid) not in want:
        status = ended()
        if status is not None:
            return status
        if time.monotonic() > end:
            stop(93, "the tool never came to a stop")
        time.sleep(0.001)
    return None

def stop_thread(tid):
    # SIGSTOP for the held thread alone (tgkill): strace ends by detaching
    # every thread, and drops a SIGSTOP that one of the others (qemu-user
    # has more) takes on the way; the held one takes it only once it is
    # let go, as its call ends, and then the whole tool stops.
    with open("/proc/%d/status" % tid) as f:
        tgid = int(next(l for l in f if l.startswith("Tgid:")).split()[1])
    tgkill = {"x86_64": 234, "aarch64": 131}[os.uname().machine]
    if ctypes.CDLL(None, use_errno=True).syscall(tgkill, tgid, tid, signal.SIGSTOP) != 0:
        stop(93, "no SIGSTOP for the held call: %s" % os.strerror(ctypes.get_errno()))

def attach(stopped):
    # Attached to the stopped process (the tool, or a process of it that
    # was held), strace shows it in a tracing stop ("t"); only then does
    # it go on, so that no call passes untraced.
    pids = [tool] if stopped == tool else [tool, stopped]
    inject = "inject=%s:delay_%s=%d:when=1" % (calls, "enter" if where == "in" else "exit", cfg["delay"])
    # strace's own words (such as that it met a thread of qemu-user inside
    # a call) are not the tool's: they go to a file of their own.
    with open(trace + ".strace", "ab") as said:
        tracer = subprocess.Popen(["/usr/bin/strace", "-A", "-f", "-qq", "-e", "signal=none", "-o", trace]
                                  + options + ["-e", inject] + [a for p in pids for a in ("-p", str(p))],
                                  stderr=said)
    while state(stopped) != "t":
        if tracer.poll() is not None:
            with open(trace + ".strace", "rb") as said:
                stop(93, "strace did not attach: " + said.read().decode(errors="replace"))
        time.sleep(0.001)
    os.kill(stopped, signal.SIGCONT)
    return tracer

def held_line(start):
    # The held call is the first of the set in this strace's part of the
    # trace: on its way in, its line as far as strace writes it then; on its
    # way out, a whole line ended with "(DELAYED)".  With the process that
    # made it.
    for l in text()[start:].split("\n"):
        m = call_line.match(l)
        if m and m.group(2) in names and (where == "in" or l.endswith("(DELAYED)")):
            return l, int(m.group(1)) if m.group(1) else tool
    return None, tool

env = dict(os.environ)
if "ASAN_OPTIONS" in env or cfg.get("asan"):
    # A sanitizer build's leak check can't run under a tracer.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
tool = os.fork()
if tool == 0:
    os.kill(os.getpid(), signal.SIGSTOP)
    try:
        os.execvpe(command[0], command, env)
    except OSError as e:
        sys.stderr.write("%s: %s\n" % (command[0], e.strerror))
        os._exit(127)
status = wait_state("T", tool)
if status is not None:
    finish(status)
k, seen, stopped = 0, 0, tool
while k < len(pairs):
    start = len(text())
    tracer = attach(stopped)
    end = time.monotonic() + limit
    while True:
        line, pid = held_line(start)
        if line is not None and state(pid) == "t":
            # Read again once held, so that the line is whole.
            line, pid = held_line(start)
            break
        status = ended()
        if status is not None:
            tracer.wait()
            if k == 0:
                stop(90, "never held at /%s/" % pairs[0]["pattern"])
            finish(status)
        if time.monotonic() > end:
            stop(90, "not held at /%s/ in time" % pairs[k]["pattern"])
        time.sleep(0.002)
    pair = pairs[k]
    if re.search(pair["pattern"], line) and not (pair.get("exclude") and re.search(pair["exclude"], line)):
        if seen < pair.get("skip", 0):
            seen += 1
        else:
            before = text()
            run = ["/usr/bin/sh", "-ec", pair["swap"]]
            if not pair.get("root"):
                run = ["/usr/bin/setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"] + run
            if subprocess.run(run, cwd=pair.get("cwd"), env={"PATH": "/usr/bin:/bin"}).returncode != 0:
                stop(92, "the swap failed: " + pair["swap"])
            if text() != before or state(pid) != "t":
                stop(91, "the tool went on during the swap: " + pair["swap"])
            k, seen = k + 1, 0
    if k < len(pairs):
        stop_thread(pid)
    # strace can take its SIGTERM just before it waits for the tracee,
    # which is held for an hour, and sleep on: it is told again until it
    # has gone.
    while True:
        tracer.terminate()
        try:
            tracer.wait(timeout=0.05)
            break
        except subprocess.TimeoutExpired:
            pass
    if k < len(pairs):
        if wait_state("T", pid) is not None:
            stop(93, "the tool went on without stopping after its held call")
        stopped = pid
_, status = os.waitpid(tool, 0)
finish(status)
"""


def held(command, calls, pairs=(), where="in", trace="/trace", options=(), plan=None):
    """A command line: command (a list) run under the host's strace, whose
    trace, with the strace options given (-e trace=..., -P path, -y), goes
    to the file trace; each call of calls (a strace set) held on its way
    "in" or "out" until the driver lets it go, and the pairs (see above)
    done in order, each while the call its pattern matches is held.  plan
    names a file of more pairs, one JSON object a line, read at the start
    (what swapped_when_held writes).  Ends with the tool's status, or 90
    (never held at a pair's call), 91 (the tool went on during a swap), 92
    (a swap failed), 93 (the tool or strace never stopped), with a line
    "race: ..." on standard error."""
    cfg = dict(trace=trace, where=where, calls=calls, pairs=list(pairs), options=list(options),
               plan=plan, delay=FOREVER_US, limit=scaled(30))
    return ["/usr/bin/python3", "-c", DRIVER, json.dumps(cfg)] + list(command)


def pair(pattern, swap, **more):
    """A pair for held(): swap done while a call whose line matches pattern is held."""
    return dict(more, pattern=pattern, swap=swap)


def held_shell(command, calls, pairs, where="in", trace="../trace", options=()):
    """held() as a line of shell (for an "sh -c" script), with command a
    line of shell split as the shell does; the trace goes beside the work
    directory of a plain case."""
    return " ".join(shlex.quote(a) for a in held(shlex.split(command), calls, pairs, where, trace, options))


# Runs the command and waits until it sleeps in an open (x86-64 open or
# openat, which qemu-user makes for the tools it runs too) of a path that
# ends in argv[2]; then, after a short fixed wait, checks that it still
# sleeps there and that argv[3] (if not "-") is still empty, and ends it.
# Prints "waits in open\n" and exits 0, or says what it saw instead and
# exits 1.  The wait for the tool to get there is bounded by argv[1]
# seconds; what shows that it waits is its state, not that bound.
WAITS = r"""
import os, signal, subprocess, sys, time
limit, name, watched, command = float(sys.argv[1]), sys.argv[2].encode(), sys.argv[3], sys.argv[4:]
OPENS = ("2", "257")

def in_open(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] != "S":
                return False
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        if fields[0] not in OPENS:
            return False
        at = int(fields[2 if fields[0] == "257" else 1], 16)
        mem = os.open("/proc/%d/mem" % pid, os.O_RDONLY)
        try:
            # Up to the end of the page first: the next may not be mapped.
            path = os.pread(mem, 4096 - at % 4096, at)
            if b"\0" not in path:
                path += os.pread(mem, 4096, at + len(path))
        finally:
            os.close(mem)
        path = path.split(b"\0")[0]
        return path == name or path.endswith(b"/" + name)
    except (OSError, IndexError, ValueError):
        return False

def empty():
    return watched == "-" or os.path.getsize(watched) == 0

tool = subprocess.Popen(command)
end = time.monotonic() + limit
while not in_open(tool.pid):
    if tool.poll() is not None:
        print("ended with status %d before it waited in an open of %s" % (tool.returncode, sys.argv[2]))
        sys.exit(1)
    if time.monotonic() > end:
        tool.kill()
        print("never waited in an open of %s" % sys.argv[2])
        sys.exit(1)
    time.sleep(0.002)
time.sleep(0.2)
still = in_open(tool.pid) and tool.poll() is None
tool.kill()
tool.wait()
if not still:
    print("went on from its open of %s" % sys.argv[2])
    sys.exit(1)
if not empty():
    print("wrote to %s" % watched)
    sys.exit(1)
print("waits in open")
"""


def waits_in_open(args, name, watched="-"):
    """A command line: args (a list) run until the tool is seen asleep in
    an open of a path ending in name (a FIFO with no reader, say); it still
    sleeps there a moment later, with the file watched still empty, and
    is ended then.  Prints "waits in open\\n" (status 0) when it did."""
    return ["/usr/bin/python3", "-c", WAITS, "%g" % scaled(30), name, watched] + list(args)
