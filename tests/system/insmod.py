import re

from harness import Dir, File, Link, case, run, runs_native, without_capability
from root_calls import refused_without_call

USAGE = "usage: insmod module.ko [arg1...]\n"
JUNK = b"\x7fELF not really a module\n"
# No module is ever loaded here: every case fails before the kernel would
# take one, runs as a user (whom insmod refuses without asking the kernel:
# EPERM, which is not in the tool's table), or has the call fail in the
# tracer before it reaches the kernel, without the right to load modules.


def u(args, **kw):
    files = {"junk.ko": JUNK, "empty.ko": "", "f": "", "secret.ko": File(JUNK, 0o600),
             "loop.ko": Link("loop.ko")}
    return case(args, files=files, sandbox=True, uid=1000, **kw)


def traced(args, want):
    """Native builds: the parameter string that root's init_module gets,
    made to fail (EPERM) by the tracer."""
    def check(work):
        with open(work + "/trace") as f:
            calls = [l for l in f if l.startswith("init_module(")]
        pat = r'init_module\(0x[0-9a-f]+, %d, %s\)\s+= -1 EPERM .*\(INJECTED\)\n' % (len(JUNK), re.escape(want))
        if len(calls) != 1 or not re.fullmatch(pat, calls[0]):
            return "trace %r does not show %s" % (calls, want)
        return None
    return case(without_capability("sys_module", ["strace", "-qq", "-e", "trace=init_module", "-e",
                                                  "inject=init_module:error=EPERM", "-o", "trace",
                                                  "insmod", "junk.ko"] + args),
                files={"junk.ko": JUNK}, err="insmod: Unknown error\n",
                status=1, check=check, name="parameters %r" % args)


cases = [
    case("insmod", err=USAGE, sandbox=True),
    u("insmod /work/missing.ko", err="insmod: No such file or directory\n", status=1),
    u("insmod /work/f/x.ko", err="insmod: Not a directory\n", status=1),
    u("insmod /work/secret.ko", err="insmod: Permission denied\n", status=1),
    u("insmod /work/loop.ko", err="insmod: Too many symbolic links\n", status=1),
    u(["insmod", "/work/" + "x" * 300], err="insmod: Name too long\n", status=1),
    u("insmod /work/empty.ko", err="insmod: Invalid parameters\n", status=1,
      name="an empty file can't be mapped"),
    u("insmod /work/junk.ko a=1", err="insmod: Unknown error\n", status=1,
      name="a run without the right to load modules"),
    *refused_without_call("insmod junk.ko", ["init_module", "finit_module"], files={"junk.ko": JUNK},
                          err="insmod: Unknown error\n", status=1),
]
if runs_native("insmod"):
    cases += [
        traced([], '""'),
        traced(["a=1"], '"a=1 "'),
        traced(["a=1", "b=two words"], '"a=1 \\"b=two words\\" "'),
        traced(["", "x=\"q\""], '" x=\\"q\\" "'),
    ]
else:
    print("skipped: the parameter-string cases (qemu-user does not pass init_module to the kernel)")
run(cases)
