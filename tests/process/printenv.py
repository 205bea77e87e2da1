from harness import as_started, case, run


def lines_include(*wanted):
    def check(got):
        lines = got.decode().split("\n")
        missing = [w for w in wanted if w not in lines[:-1]]
        return "missing %r in %r" % (missing, got) if missing or lines[-1] else None
    return check


cases = [
    case("printenv QOR_A", env={"QOR_A": "1"}, out="1\n"),
    case("printenv QOR_A NOSUCH QOR_B", env={"QOR_A": "1", "QOR_B": "two words"},
         out="1\n\ntwo words\n", name="an unset name gives an empty line"),
    case("printenv NOSUCH", out="\n"),
    case("printenv QOR_E", env={"QOR_E": ""}, out="\n"),
    case("printenv QOR_A QOR_A", env={"QOR_A": "x=y"}, out="x=y\nx=y\n"),
    case("env -i A=1 B= C=3 /bin/printenv", out=as_started("A=1", "B=", "C=3"), sandbox=True,
         name="printenv alone prints every entry in order"),
    case("env -i /bin/printenv", sandbox=True),
    # A name with '=' can't be set: no line for it, and status 1.
    case("env -i A=B=x /bin/printenv A=B", status=1, sandbox=True, name="a name with '=' is not found"),
    case("env -i A=1 C=B=x /bin/printenv A C=B =x A", out="1\n1\n", status=1, sandbox=True,
         name="names with '=' among others"),
    case("printenv", env={"QOR_A": "1"}, out=lines_include("QOR_A=1", "TZ=UTC", "HOME=/")),
    case(["sh", "-c", "exec printenv >/dev/full"], status=1, err="printenv: write error: no space left on device/quota exceeded\n"),
    case(["sh", "-c", "exec printenv HOME >/dev/full"], status=1, err="printenv: write error: no space left on device/quota exceeded\n"),
]
run(cases)
