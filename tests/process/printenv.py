from harness import case, run, runs_native


def as_started(*entries):
    """The lines of these entries as a command started with them prints
    them: in order, reversed under qemu-user, which reverses environments."""
    order = entries if runs_native("env") else reversed(entries)
    return "".join(entry + "\n" for entry in order)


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
    case("printenv", env={"QOR_A": "1"}, out=lines_include("QOR_A=1", "TZ=UTC", "HOME=/")),
    case(["sh", "-c", "exec printenv >/dev/full"], status=1, err="printenv: write error\n"),
    case(["sh", "-c", "exec printenv HOME >/dev/full"], status=1, err="printenv: write error\n"),
]
run(cases)
