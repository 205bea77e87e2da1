import re

from harness import case, run, runs_native, without_capability
from root_calls import refused_without_call

USAGE = "usage: rmmod [-fw] module [module...]\n"
# No module is ever removed here: the removals run as a user, whom rmmod
# refuses without asking the kernel (EPERM), or as root without the right
# to remove modules, with the call made to fail by the tracer before it
# reaches the kernel.
REFUSED = "rmmod: Permission denied\n"


def u(args, **kw):
    return case(args, sandbox=True, uid=1000, **kw)


def traced(args, want):
    """Native builds: the names and flags that root's delete_module gets,
    made to fail (EPERM) by the tracer."""
    def check(work):
        with open(work + "/trace") as f:
            calls = [re.sub(r"\)\s+= .*", ")", l.rstrip("\n")) for l in f if l.startswith("delete_module(")]
        return None if calls == want else "calls %r, expected %r" % (calls, want)
    return case(without_capability("sys_module", ["strace", "-qq", "-X", "raw", "-e", "trace=delete_module", "-e",
                                                  "inject=delete_module:error=EPERM", "-o", "trace",
                                                  "rmmod"] + args),
                err=REFUSED * len(want), status=1, check=check,
                name="flags of rmmod %s" % " ".join(args))


cases = [
    case("rmmod", err=USAGE, sandbox=True),
    u("rmmod -x", err=USAGE),
    u("rmmod a -x", err=USAGE, name="the usage comes before any removal"),
    u("rmmod -fx a", err=USAGE),
    u("rmmod --x a", err=USAGE),
    u("rmmod -f"),
    u("rmmod --"),
    u("rmmod --force --wait -fw"),
    u("rmmod a", err=REFUSED, status=1),
    u("rmmod a b", err=REFUSED * 2, status=1, name="every name is tried"),
    u("rmmod a -f b", err=REFUSED * 2, status=1, name="an option between names"),
    u("rmmod a -- -f", err=REFUSED * 2, status=1, name="after -- a name may begin with -"),
    u("rmmod - -x", err=REFUSED, status=1),
    *refused_without_call("rmmod a b", ["delete_module"], err=REFUSED * 2, status=1),
]
if runs_native("rmmod"):
    cases += [
        traced(["a"], ['delete_module("a", 0x880)']),
        traced(["-f", "a"], ['delete_module("a", 0xa80)']),
        traced(["-w", "a"], ['delete_module("a", 0x80)']),
        traced(["-fw", "a"], ['delete_module("a", 0x280)']),
        traced(["-wf", "a"], ['delete_module("a", 0x280)']),
        traced(["--force", "a"], ['delete_module("a", 0xa80)']),
        traced(["--wait", "a", "--force"], ['delete_module("a", 0x280)']),
        traced(["a", "-f", "b"], ['delete_module("a", 0xa80)', 'delete_module("b", 0xa80)']),
        traced(["a", "--", "-f"], ['delete_module("a", 0x880)', 'delete_module("-f", 0x880)']),
    ]
else:
    print("skipped: the flag cases (qemu-user does not pass delete_module to the kernel)")
run(cases)
