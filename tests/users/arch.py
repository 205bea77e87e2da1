from harness import case, named_sandbox as s, run, tool_machine

MACH = tool_machine("arch")

run([
    s("arch", out="%s\n" % MACH),
    s("arch -x", out="%s\n" % MACH),
    case(["sh", "-c", "exec arch >/dev/full"], err="arch: write error: no space left on device/quota exceeded\n", status=1),
])
