"""Replays the committed fuzz corpus: no input may crash a tool, trip a
sanitizer or hang it.  Each input runs as an unprivileged user in the
sandbox, as it did under the fuzzer.

One sandbox serves all the inputs of a target: this file, copied into it,
runs them one by one (replay_inside), giving each the fixture afresh.  That
part needs nothing but the standard library: the sandbox has no harness."""

import json
import os
import shutil
import subprocess
import sys
import traceback

NOBODY = 65534
MARKERS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer",
           b"ERROR: UndefinedBehaviorSanitizer")


def problem_of(p):
    if p.returncode < 0:
        return "ended by signal %d" % -p.returncode
    for m in MARKERS:
        if m in p.stderr:
            return "sanitizer report: %r" % p.stderr[-800:]
    return None


def clear(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


KINDS = ("argv", "stdin", "file", "fixture", "env")


def reset_fixture(t, data):
    """A fresh /work, and the input where the tool reads it from a file."""
    clear("/work")
    put("/work/f", b"x")
    if t["kind"] == "file":
        put("/work/input", data)
    elif t["kind"] == "fixture":
        put(t["path"], data)
    cwd = t.get("cwd") or "/work"
    os.makedirs(cwd, exist_ok=True)
    os.chmod(cwd, 0o777 if t.get("cwd") else 0o755)


def run_tool(t, data, limit):
    """Runs the target's tool on one input; returns what is wrong, or None."""
    args = list(t.get("args", []))
    stdin = b""
    if t["kind"] == "argv":
        args = data.split(b"\0")
        if data.endswith(b"\0"):
            args = args[:-1]
    elif t["kind"] == "stdin":
        stdin = data
    elif t["kind"] == "file":
        args = [a if a != "@@" else "/work/input" for a in args]
    env = {k: v for k, v in dict(os.environ, **t.get("env", {})).items() if v is not None}
    if t["kind"] == "env":
        # As the fuzz driver sets it: the input up to its first NUL.
        env[t["var"]] = os.fsdecode(data.split(b"\0")[0][:4096])
    tool = "/bin/" + t["tool"]
    try:
        p = subprocess.run([tool] + args, executable=tool, input=stdin, capture_output=True,
                           cwd=t.get("cwd") or "/work", env=env, timeout=limit)
    except subprocess.TimeoutExpired:
        return "timed out after %gs" % limit
    return problem_of(p)


def run_tools_as_nobody(job, folder, orders, results):
    """The child's part: for each input name read from orders, run the tool
    on it and answer with a line (empty: nothing wrong)."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    with os.fdopen(orders) as names, os.fdopen(results, "w") as answers:
        for line in names:
            with open(os.path.join(folder, "in", line.rstrip("\n")), "rb") as f:
                data = f.read()
            answers.write((run_tool(job["target"], data, job["limit"]) or "") + "\n")
            answers.flush()


def replay_inside(job_path):
    """Replays the inputs the job file names; prints a line for each that fails.
    This process stays root to give each input its fixture; one child, the
    unprivileged user for good, runs the tools (a process that changed its
    ids once starts programs far more cheaply than one changing them for
    each)."""
    with open(job_path) as f:
        job = json.load(f)
    t = job["target"]
    if t["kind"] not in KINDS:
        print("no way to replay inputs of kind %r" % t["kind"])
        return 0
    folder = os.path.dirname(job_path)
    orders_r, orders_w = os.pipe()
    results_r, results_w = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(orders_w)
        os.close(results_r)
        try:
            run_tools_as_nobody(job, folder, orders_r, results_w)
        except Exception:
            traceback.print_exc()
        os._exit(0)
    os.close(orders_r)
    os.close(results_w)
    with os.fdopen(orders_w, "w") as orders, os.fdopen(results_r) as results:
        for name in job["inputs"]:
            with open(os.path.join(folder, "in", name), "rb") as f:
                reset_fixture(t, f.read())
            orders.write(name + "\n")
            orders.flush()
            answer = results.readline()
            if not answer:
                print("%s/%s: the process running the tools ended" % (t["name"], name))
                break
            if answer != "\n":
                print("%s/%s: %s" % (t["name"], name, answer.rstrip("\n")), flush=True)
    os.waitpid(child, 0)
    return 0


if __name__ == "__main__" and sys.argv[1:2] == ["--inside"]:
    sys.exit(replay_inside(sys.argv[2]))

from harness import case, run, scaled  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.join(os.path.dirname(os.path.dirname(HERE)), "fuzz")
sys.path.insert(0, FUZZ)
from targets import FINITE_DEVICES, PROC_FILES, TARGETS  # noqa: E402

BIN = sys.argv[sys.argv.index("--bin") + 1] if "--bin" in sys.argv else ""
# The sandbox sees the host's /usr, whose interpreter runs this file there.
PYTHON = sys.executable if sys.executable.startswith("/usr/") else "/usr/bin/python3"
# Seconds one input may take on an idle machine.
INPUT_LIMIT = 10
# Of /usr only what the interpreter and the tools need, and neither /usr
# nor /usr/lib lists its files to the tools' user; of the processes only
# the user's own: an input that walks / (chmod -R) meets a few hundred
# files and ends in a moment (the fuzzer gives such tools a smaller root
# still, of the fixture folders alone).
STDLIB = subprocess.run([PYTHON, "-c", "import os; print(os.path.dirname(os.__file__))"],
                        capture_output=True, text=True).stdout.strip()
NARROW_HOST = ('for d in /lib /lib64; do if [ -L "$d" ]; then ln -sfn "$(readlink "$d")" "$ROOT$d";'
               ' elif [ -d "$d" ]; then mkdir -p "$ROOT$d" && mount --rbind "$d" "$ROOT$d"; fi; done;'
               ' mkdir -p "$ROOT/usr" && mount -t tmpfs -o mode=0711 none "$ROOT/usr";'
               ' for d in /usr/bin /usr/lib64 /usr/lib/*-linux-gnu* %s; do'
               ' if [ -d "$d" ] && [ ! -L "$d" ]; then mkdir -p "$ROOT$d" && mount --rbind "$d" "$ROOT$d"; fi;'
               ' done; chmod 0711 "$ROOT/usr/lib"' % STDLIB)
# A fake /proc whose self is each process's own (the sanitizer reads its
# maps there), from a proc mount that shows the user only its processes.
OWN_PROC = ('umount "$ROOT/proc/self" && rmdir "$ROOT/proc/self" && mkdir "$ROOT/realproc"'
            ' && mount -t proc -o subset=pid,hidepid=invisible proc "$ROOT/realproc"'
            ' && ln -s /realproc/self "$ROOT/proc/self" && ln -s /realproc/thread-self "$ROOT/proc/thread-self"')


def nothing_wrong(got):
    return got.decode(errors="replace") if got else None


def replay_case(t, inputs):
    """The case that replays inputs (name to bytes) of target t."""
    files = {"/replay/in/" + name: data for name, data in inputs.items()}
    with open(os.path.abspath(__file__), "rb") as f:
        files["/replay/replay.py"] = f.read()
    target = {k: t[k] for k in ("name", "kind", "tool", "args", "path", "cwd", "var", "env") if k in t}
    job = dict(target=target, inputs=sorted(inputs), limit=scaled(INPUT_LIMIT))
    files["/replay/target.json"] = json.dumps(job)
    # As under the fuzzer: the tools, not this interpreter, are what their
    # /proc/self shows, beside the fixture files.
    setup = NARROW_HOST + "; " + OWN_PROC
    proc = dict(PROC_FILES)
    if t.get("path", "").startswith("/dev/"):
        # A fixture in /dev (the device's property areas): a /dev of the
        # sandbox's own, with the host's devices the tools use, so that
        # nothing is written to the host's.
        setup += '; mount -t tmpfs -o mode=755 none "$ROOT/dev"'
        setup += "".join('; : > "$ROOT/dev/{0}" && mount --bind /dev/{0} "$ROOT/dev/{0}"'.format(n)
                         for n in ("null", "zero", "urandom", "random"))
    if t.get("finite_devices"):
        # As under the fuzzer: a copy of /dev/zero alone ends.
        for name, data in FINITE_DEVICES.items():
            files["/replay/devices/" + name] = data
            setup += '; mount --bind "$ROOT/replay/devices/%s" "$ROOT/dev/%s"' % (name, name)
    return case([PYTHON, "/replay/replay.py", "--inside", "/replay/target.json"],
                sandbox=True, files=files, root_setup=setup, proc=proc, out=nothing_wrong,
                timeout=INPUT_LIMIT * (len(inputs) + 1), name=t["name"])


def read_corpus(folder):
    inputs = {}
    for f in sorted(os.listdir(folder)):
        with open(os.path.join(folder, f), "rb") as fh:
            inputs[f] = fh.read()
    return inputs


cases = []
for t in TARGETS:
    corpus = os.path.join(FUZZ, "corpus", t["name"])
    if os.path.isdir(corpus) and os.path.exists(os.path.join(BIN, t["tool"])):
        cases.append(replay_case(t, read_corpus(corpus)))
run(cases)
