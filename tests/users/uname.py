from harness import case, named_sandbox as s, run, tool_machine

MACH = tool_machine("uname")

run([
    s("uname", out="Linux\n"),
    s("uname foo", out="Linux\n"),
    s("uname -x", out="Linux\n"),
    s("uname -n", out="qorbox\n"),
    s("uname -m -s", out="Linux %s\n" % MACH),
    s("uname -ms", out="Linux %s\n" % MACH),
    s("uname -a", out=lambda got: None if got.startswith(b"Linux qorbox ") and
      got.endswith((" %s\n" % MACH).encode()) else "unexpected %r" % got),
    s("uname -ap", out=lambda got: None if got.startswith(b"Linux qorbox ") and
      got.endswith((" %s unknown\n" % MACH).encode()) else "unexpected %r" % got),
    s("uname -pa", out=lambda got: None if got.endswith((" %s\n" % MACH).encode()) and
      b"unknown" not in got else "unexpected %r" % got),
    s("uname -p", out="unknown\n"),
    s("uname - x", out="Linux\n"),
    case(["sh", "-c", "exec uname -s -p >/dev/full"], err="uname: write error: no space left on device/quota exceeded\n", status=1),
])
