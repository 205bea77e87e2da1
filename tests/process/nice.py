import os

from harness import File, Link, case, run, system_shell, without_capability

USAGE = "usage: nice -increment utility [argument...]\n"
INVALID = "error: invalid priority.\n"
BASE = os.nice(0)  # the value the tools start with
NICE_FIELD = ["cut", "-d", " ", "-f", "19", "/proc/self/stat"]  # the nice value of cut itself
NO_SYS_NICE = without_capability("sys_nice", [])


def niced(by):
    return "%d\n" % max(-20, min(19, BASE + by))


def nice(options, by, name=None):
    return case(["nice"] + options + NICE_FIELD, out=niced(by),
                name=name or "nice %s reads back %+d" % (" ".join(options), by))


cases = [
    case("nice", status=1, err=USAGE),
    case("nice -5", status=1, err=USAGE),
    case("nice 5 true", status=1, err=USAGE, name="the increment needs its '-'"),
    case("nice -n 5", status=1, err=USAGE, name="-n N without a command"),
    case("nice -n", status=1, err=USAGE),
    case("nice -x true", status=1, err=INVALID),
    case("nice -5x true", status=1, err=INVALID),
    case("nice -n x true", status=1, err=INVALID),
    case("nice -n 5x", status=1, err=INVALID, name="the increment is read before the command"),
    case("nice -n -+ true"),
    case("nice -1 nosuch", status=1, err="error: couldn't execute nosuch\n"),
    case("nice -1 sh -c 'exit 9'", status=9, name="the command's status is nice's"),
    nice(["-5"], 5),
    nice(["-n", "3"], 3),
    nice(["-n", "+4"], 4),
    nice(["-+2"], 2),
    nice(["-"], 0),
    nice(["-n", ""], 0),
    nice(["-100"], 100),
    nice(["-n", "99999999999"], 1215752191, name="digits beyond 32 bits wrap without overflow"),
    nice(["--5"], -5),
    nice(["-n", "-5"], -5),
    nice(["-n", "-100"], -100),
    # Increments near the ends of an int, from a value one off the middle
    # (the C library adds the two; in int arithmetic they would wrap).
    case(["nice", "-n", "1", "nice", "-2147483647"] + NICE_FIELD, out=niced(1 + 2147483647),
         name="the largest increment from a raised value"),
    case(["nice", "-n", "-1", "nice", "-n", "-2147483648"] + NICE_FIELD, out=niced(-1 - 2147483648),
         name="the smallest increment from a lowered value"),
    case(NO_SYS_NICE + ["nice", "-n", "1", "nice", "-2147483647"] + NICE_FIELD, out=niced(1 + 2147483647),
         name="the largest increment without the right to lower"),
    case(NO_SYS_NICE + ["nice", "--5"] + NICE_FIELD, out=niced(0), err="warning: nice failed.\n",
         name="nice --5 without the right to lower it still runs the command"),
    case(NO_SYS_NICE + ["nice", "-3"] + NICE_FIELD, out=niced(3),
         name="raising needs no privilege"),
    case("nice -n 1 printenv X", out="1\n", env={"X": "1", "PATH": None}, sandbox=True,
         files={"/system/bin/printenv": Link("/bin/printenv")},
         name="without PATH the command is searched in the system directories"),
    case("nice -n 1 ./s a", out="./s a\n", files={"s": File('echo "$0" "$@"\n', 0o755)},
         root_setup=system_shell(), sandbox=True, name="a script without #! runs in the system shell"),
    case("nice -n 1 s", out="%d\n" % max(-20, min(19, BASE + 1)), env={"PATH": "/work"},
         files={"s": File("read a b c d e f g h i j k l m n o p q r s t < /proc/self/stat; echo $s\n", 0o755)},
         root_setup=system_shell(), sandbox=True, name="the script runs at the new nice value"),
    case("nice -n 1 printenv X", status=1, err="error: couldn't execute printenv\n",
         env={"PATH": None}, sandbox=True, name="without PATH /bin is not searched"),
]
run(cases)
