from harness import case, run


def s(args, **kw):
    return case(args, sandbox=True, **kw)


run([
    s("whoami", out="root\n"),
    s("whoami extra", out="shell\n", uid=2000),
    s("whoami", out="system\n", uid=1000),
    s("whoami", out="nobody\n", uid=9999),
    s("whoami", out="u0_a5\n", uid=10005),
    s("whoami", out="u10_a123\n", uid=1010123),
    s("whoami", out="u10_shell\n", uid=1002000),
    s("whoami", out="u0_i1\n", uid=99001),
    s("whoami", status=1, uid=1500, name="whoami for an id the platform does not know"),
    case(["sh", "-c", "exec whoami >/dev/full"], err="whoami: write error: no space left on device/quota exceeded\n", status=1),
])
