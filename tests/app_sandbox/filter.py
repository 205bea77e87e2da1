"""The app sandbox's system call filter that the launcher puts around a
tool (launcher.cc): a call outside its list ends the program at once with
SIGSYS, the calls of the list and the legacy x86-64 forms of them pass, the
start-up calls of the host's C library end a program that makes them from
its own code, and a shell that a tool starts still starts.  Only where the
build made the launcher (an x86-64 build that found the list)."""

import os
import shutil
import signal
import sys

from harness import File, case, run

BIN = os.path.abspath(sys.argv[sys.argv.index("--bin") + 1])
LAUNCHER = os.path.join(os.path.dirname(BIN), "tests", "app_sandbox", "app-launcher")


def launched(name, program):
    """A row's prepare: the folder w in the work directory, where name is
    the launcher and .app-real/name the program it runs filtered."""
    def prepare(paths):
        w = os.path.join(paths["work"], "w")
        os.makedirs(os.path.join(w, ".app-real"))
        shutil.copy2(program, os.path.join(w, ".app-real", name))
        shutil.copy2(LAUNCHER, os.path.join(w, name))
        return {}
    return prepare


cases = [
    # GNU stat asks statx, which Android 10's sandbox lacks.
    case(["w/stat", "-c", "%a", "f"], files={"f": File("x", 0o640)}, prepare=launched("stat", "/usr/bin/stat"),
         err="", status=-signal.SIGSYS, name="a call outside the list ends the program"),
    # busybox's stat asks newfstatat and the legacy open; started by a
    # shell, its start-up calls are not the tool's.
    case(["w/sh", "-c", "/usr/bin/busybox stat -c %a f"], files={"f": File("x", 0o640)},
         prepare=launched("sh", "/bin/sh"), out="640\n", name="the calls of the list pass"),
    case(["w/sh", "-c", "echo started"], prepare=launched("sh", "/bin/sh"), out="started\n",
         name="a shell on the host's C library starts"),
    # busybox is linked statically with the host's C library, whose start
    # asks set_robust_list and rseq from the program's own code.
    case(["w/busybox", "true"], prepare=launched("busybox", "/usr/bin/busybox"), err="",
         status=-signal.SIGSYS, name="a start-up call of the program's own ends it"),
]

if not os.path.exists(LAUNCHER):
    print("skip: no launcher in this build")
    sys.exit(0)
run(cases)
