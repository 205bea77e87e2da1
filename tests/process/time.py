import re

from harness import File, Link, case, run, system_shell

SECONDS2 = r"\d+\.\d\d"
SECONDS3 = r"\d+\.\d{3}"
AT_LEAST_FIFTH = r"(0\.[2-9]\d\d|[1-9]\d*\.\d{3})"  # 0.200 s or more


def line(command, total=SECONDS3):
    return "%s %ss user %ss system %ss total\n" % (re.escape(command), SECONDS2, SECONDS2, total)


def timed(args, out_before="", command=None, total=SECONDS3, **kw):
    words = args.split() if isinstance(args, str) else args
    return case(["time"] + words, out=re.compile(re.escape(out_before) +
                                                  line(command or words[0], total)), **kw)


cases = [
    case("time", err="time: usage: time command [args...]\n", name="time alone ends with 0"),
    timed("true"),
    timed("false", name="the command's status is not time's"),
    timed(["sh", "-c", "exit 3"]),
    timed("printenv X", out_before="hello\n", env={"X": "hello"},
          name="the command's output comes before the times"),
    timed(["sh", "-c", "sleep 0.2"], total=AT_LEAST_FIFTH, name="the elapsed time covers the wait"),
    case(["sh", "-c", "true & exec time sh -c 'sleep 0.2; echo done'"],
         out=re.compile("done\n" + line("sh", AT_LEAST_FIFTH)),
         name="time waits for its own command, not for another child"),
    timed("nosuch", err="time: execvp: No such file or directory\n",
          name="a command that can't start"),
    timed("./f", err="time: execvp: Permission denied\n", files={"f": File("x", 0o644)}),
    timed("f/x", err="time: execvp: Not a directory\n", files={"f": ""}),
    timed("./loop", err="time: execvp: Too many symbolic links\n", files={"loop": Link("loop")}),
    timed("./s a", out_before="./s a\n", files={"s": File('echo "$0" "$@"\n', 0o755)},
          root_setup=system_shell(), sandbox=True, name="a script without #! runs in the system shell"),
    timed("./s", err="time: execvp: unknown error\n", files={"s": File("echo x\n", 0o755)}, sandbox=True,
          name="a script without #! and no system shell"),
    case(["sh", "-c", "exec time true >/dev/full"], status=1, err="time: write error: no space left on device/quota exceeded\n",
         name="times that can't be written"),
    case("time printenv X", env={"X": "v", "PATH": None}, sandbox=True,
         files={"/system/bin/printenv": Link("/bin/printenv")},
         out=re.compile("v\n" + line("printenv")),
         name="without PATH the command is searched in the system directories"),
]
run(cases)
