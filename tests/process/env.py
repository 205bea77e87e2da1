from harness import File, Link, as_started, case, run, system_shell


MISSING_NAME = "env: option requires argument: -u\n"
# With PATH unset, commands come from the device's system directories.
SYSTEM_PRINTENV = {"/system/bin/printenv": Link("/bin/printenv")}
# A script without "#!": the kernel refuses it, the device's shell runs it.
SCRIPT = File('echo "$0" "$@"\n', 0o755)


def has_lines(*wanted):
    """The output is whole NAME=value lines among which the wanted ones are."""
    def check(got):
        lines = got.decode().split("\n")
        if lines[-1] != "" or any("=" not in line for line in lines[:-1]):
            return "not NAME=value lines: %r" % got
        missing = [w for w in wanted if w not in lines]
        return "missing %r in %r" % (missing, got) if missing else None
    return check


cases = [
    # Printing.
    case("env -i"),
    case("env -"),
    case("env -i A=1", out="A=1\n"),
    case("env - A=1 B=2", out="A=1\nB=2\n"),
    case("env -i A=b=c", out="A=b=c\n"),
    case("env -i A=1 A=2", out="A=2\n", name="a later word for a name replaces the earlier"),
    case("env -i A=1 B=2 A=3", out="A=3\nB=2\n"),
    case("env A=1 -i B=2", out="B=2\n", name="-i after NAME=value removes that entry too"),
    case("env -i A=1 - B=2", out="B=2\n"),
    case("env -xi A=1", out="A=1\n", name="other option letters are ignored"),
    # A word with an empty name is an entry like any other, with every C library.
    case("env -i =x", out="=x\n", name="an empty name"),
    case("env -i =x A=1 =y", out="=y\nA=1\n", name="a later word for the empty name replaces the earlier"),
    case("env -i A=1 =x /bin/printenv", out=as_started("A=1", "=x"), sandbox=True,
         name="a command gets the entry of the empty name"),
    case("env -- -i A=1", out="A=1\n"),
    case("env", env={"QOR_X": "1"}, out=has_lines("QOR_X=1", "TZ=UTC", "LC_ALL=C"),
         name="env alone prints the whole environment"),
    case("env -x", env={"QOR_X": "1"}, out=has_lines("QOR_X=1", "HOME=/")),
    case("env QOR_Y=2", env={"QOR_X": "1"}, out=has_lines("QOR_X=1", "QOR_Y=2")),
    # Removing.
    case("env -i A=1 B=2 -u A", out="B=2\n"),
    case("env -i A=1 B=2 -uA", out="B=2\n"),
    case("env -i A=1 B=2 -u B A=4", out="A=4\n"),
    case("env -i A=1 -uAi", out="A=1\n", name="letters of an attached name are no options"),
    case("env -i A=1 -u i", out="A=1\n"),
    case("env -i A=1 -u NOSUCH", out="A=1\n"),
    case("env -i A=1 -iu A", out=""),
    case("env -u", status=1, err=MISSING_NAME),
    case("env -i A=1 -u", status=1, err=MISSING_NAME),
    case("env -u A=1", status=1, err="env: A=1: invalid variable name\n",
         name="-u of a name with '=' says so"),
    case(["env", "-u", ""], status=1, err="env: : invalid variable name\n"),
    case("env -u QOR_X", env={"QOR_X": "1", "QOR_Y": "2"}, out=lambda got: (
        "QOR_X still there" if b"QOR_X=" in got else has_lines("QOR_Y=2")(got)),
         name="-u removes a variable of the inherited environment"),
    # Starting a command.
    case("env A=1 printenv A", out="1\n"),
    case("env A=1 printenv A -i", out="1\n\n", name="the words after the command are its own"),
    case("env -u HOME printenv HOME", out="\n"),
    case("env -i A=1 B=2 /bin/printenv", out=as_started("A=1", "B=2"), sandbox=True),
    case("env -i A=1 printenv", out="A=1\n", files=SYSTEM_PRINTENV, sandbox=True,
         name="without PATH the command is searched in the system directories"),
    case("env -u PATH printenv PATH", out="\n", files=SYSTEM_PRINTENV, sandbox=True),
    case("env -i printenv", status=127, err="env: printenv: file not found\n", sandbox=True,
         name="without PATH the tool directory is not searched"),
    case("env nosuch", status=127, err="env: nosuch: file not found\n"),
    case("env -i A=1 nosuch arg", status=127, err="env: nosuch: file not found\n"),
    case("env ./f", status=126, err="env: ./f: permission denied\n", files={"f": File("x", 0o644)},
         name="a command that can't run"),
    case("env ./d", status=126, err="env: ./d: permission denied\n", setup="mkdir d"),
    case("env f/x", status=127, err="env: f/x: a component of the path is not a directory\n",
         files={"f": ""}),
    # Scripts without "#!".
    case("env ./s a 'b c'", out="./s a b c\n", files={"s": SCRIPT}, root_setup=system_shell(),
         sandbox=True, name="a script without #! runs in the system shell"),
    case("env A=1 s a", out="/work/s a\n", env={"PATH": "/bin:/work"}, files={"s": SCRIPT},
         root_setup=system_shell(), sandbox=True, name="a script without #! found along PATH"),
    case("env -i QOR_X=5 ./s", out="5\n", files={"s": File("echo $QOR_X\n", 0o755)},
         root_setup=system_shell(), sandbox=True, name="the script gets the changed environment"),
    case("env ./s", status=126, err="env: ./s: unknown error\n", files={"s": SCRIPT}, sandbox=True,
         name="a script without #! and no system shell"),
    case(["sh", "-c", "exec env -i A=1 >/dev/full"], status=1, err="env: write error: no space left on device/quota exceeded\n",
         name="output that can't be written"),
]
run(cases)
