"""Replays the committed fuzz corpus: no input may crash a tool, trip a
sanitizer or hang it.  Each input runs in the sandbox as an unprivileged
user, as it did under the fuzzer."""

import os
import sys

from harness import ANY, Dir, case, run

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.join(os.path.dirname(os.path.dirname(HERE)), "fuzz")
sys.path.insert(0, FUZZ)
from targets import TARGETS  # noqa: E402

MARKERS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer",
           b"ERROR: UndefinedBehaviorSanitizer")
BIN = sys.argv[sys.argv.index("--bin") + 1] if "--bin" in sys.argv else ""


def clean_stderr(got):
    for m in MARKERS:
        if m in got:
            return "sanitizer report: %r" % got[-800:]
    return None


def not_killed(status):
    if status < 0:
        return "ended by signal %d" % -status
    return None


def replay_case(t, name, data):
    kw = dict(sandbox=True, uid=65534, out=ANY, err=clean_stderr, status=not_killed,
              timeout=20, name="%s/%s" % (t["name"], name))
    files = {"f": "x"}
    args = [t["tool"]] + list(t.get("args", []))
    if t["kind"] == "argv":
        args = [t["tool"]] + [w for w in data.split(b"\0")]
        if data.endswith(b"\0"):
            args = args[:-1]
    elif t["kind"] == "stdin":
        kw["stdin"] = data
    elif t["kind"] == "file":
        files["input"] = data
        args = [a if a != "@@" else "/work/input" for a in args]
    elif t["kind"] == "env":
        value = data.split(b"\0")[0][:4096]  # what the fuzz driver sets
        kw["env"] = {t["var"]: os.fsdecode(value)}
    elif t["kind"] == "fixture":
        if t["path"].startswith("/proc/"):
            kw["proc"] = {t["path"][len("/proc/"):]: data}
        else:
            files[t["path"]] = data
    if t.get("tty"):
        kw.update(tty=(1,), tty_out=ANY)
    if t.get("cwd"):
        files[os.path.relpath(t["cwd"], "/work") + "/"] = Dir(0o777)
        kw["cwd"] = os.path.relpath(t["cwd"], "/work")
    return case(args, files=files, **kw)


cases = []
for t in TARGETS:
    corpus = os.path.join(FUZZ, "corpus", t["name"])
    if not os.path.isdir(corpus) or not os.path.exists(os.path.join(BIN, t["tool"])):
        continue
    for f in sorted(os.listdir(corpus)):
        with open(os.path.join(corpus, f), "rb") as fh:
            cases.append(replay_case(t, f, fh.read()))
    # each committed finding, once fixed, stays a regression case here
    findings = os.path.join(FUZZ, "regressions", t["name"])
    if os.path.isdir(findings):
        for f in sorted(os.listdir(findings)):
            with open(os.path.join(findings, f), "rb") as fh:
                cases.append(replay_case(t, "regression-" + f, fh.read()))
run(cases)
