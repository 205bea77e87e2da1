from harness import named_sandbox as s, run, tool_machine

MACH = tool_machine("arch")

run([
    s("arch", out="%s\n" % MACH),
    s("arch -x", out="%s\n" % MACH),
])
