import os
import stat

from harness import HOST_SHELL_SETUP, MISSING, Dir, Fifo, File, Link, case, run, system_shell

NOTICE = "Appending output to `nohup.out'.\n"
BOTH = "echo out; echo err >&2"
# How many of the command's descriptors lead to a terminal.
COUNT_TERMINALS = "ls -l /proc/$$/fd | grep -c /dev/pts || true"
HUP_SELF = "kill -HUP $$; echo alive"
# A script without "#!", which the device's shell runs.
SCRIPT = File('echo "$0" "$@"\n', 0o755)
OPEN_FAILED = "Error: couldn't open file nohup.out.\n"
# /victim is root's; the folder nohup runs in belongs to uid 1000.
VICTIM = {"/victim": File("secret", 0o600)}
KEPT = {"/victim": File("secret", 0o600)}
# l0 -> l1 -> ... -> l40, a file.
CHAIN = "i=0; while [ $i -lt 40 ]; do ln -s l$((i + 1)) l$i; i=$((i + 1)); done; : > l40; "


def planted(command, setup=None):
    """root_setup: the work folder made uid 1000's, who runs command in it."""
    steps = [setup] if setup else []
    steps.append("chown 1000 $ROOT/work && cd $ROOT/work && setpriv --reuid=1000 --regid=1000"
                 " --clear-groups sh -ec '%s'" % command)
    return " && ".join(steps)


def refused(args, setup, expect, name, **kw):
    """A row: nohup with output on a terminal refuses what was at nohup.out,
    as a nohup.out it can't open, writes nothing there and leaves it be."""
    return case(args, status=1, tty=(1,), err=OPEN_FAILED, files=dict(VICTIM, **kw.pop("files", {})),
                expect=dict(KEPT, **expect), sandbox=True, root_setup=setup, name=name, **kw)


def is_char_device(path):
    def check(work):
        return None if stat.S_ISCHR(os.lstat(os.path.join(work, path)).st_mode) else path + " is no device"
    return check

cases = [
    case("nohup", status=1, err="usage: nohup <command>\n"),
    # Output not on a terminal: descriptors stay, no notice, no file.
    case(["nohup", "sh", "-c", BOTH], out="out\n", err="err\n", expect={"nohup.out": MISSING}),
    case("nohup printenv X", env={"X": "1"}, out="1\n"),
    case(["nohup", "sh", "-c", HUP_SELF], out="alive\n", name="the command ignores hangups"),
    case(["nohup", "sh", "-c", "exit 7"], status=7, name="the command's status is nohup's"),
    case("nohup nosuch", status=1, err="Error: couldn't execute nosuch\n",
         expect={"nohup.out": MISSING}),
    # Output on a terminal: the notice there, the output in nohup.out.
    case(["nohup", "sh", "-c", BOTH], tty=(1,), tty_out=NOTICE,
         expect={"nohup.out": File("out\nerr\n", 0o600)}, name="a new nohup.out gets mode 0600"),
    case(["nohup", "sh", "-c", BOTH], tty=(1, 2), tty_out=NOTICE,
         files={"nohup.out": File("old\n", 0o640)},
         expect={"nohup.out": File("old\nout\nerr\n", 0o640)},
         name="an existing nohup.out is appended to and keeps its mode"),
    case(["sh", "-c", "umask 277; exec nohup echo hi"], tty=(1,), tty_out=NOTICE,
         expect={"nohup.out": File("hi\n", 0o400)}, name="the umask applies to a new nohup.out"),
    case(["nohup", "sh", "-c", HUP_SELF], tty=(1,), tty_out=NOTICE,
         expect={"nohup.out": "alive\n"}, name="hangups ignored with output on a terminal"),
    case(["sh", "-c", "exec nohup sh -c '%s' 2>&-" % BOTH], tty=(1,), tty_out=NOTICE,
         expect={"nohup.out": "out\nerr\n"}, name="standard error closed at the start"),
    case(["nohup", "sh", "-c", COUNT_TERMINALS], tty=(1, 2), tty_out=NOTICE,
         expect={"nohup.out": "0\n"}, name="no descriptor of the terminal reaches the command"),
    case("nohup nosuch", status=1, tty=(1, 2),
         tty_out=NOTICE + "Error: couldn't execute nosuch\n", expect={"nohup.out": MISSING},
         name="a nohup.out made for a command that can't start is removed"),
    case("nohup nosuch", status=1, tty=(1,), tty_out=NOTICE,
         err="Error: couldn't execute nosuch\n", expect={"nohup.out": MISSING}),
    case("nohup nosuch", status=1, tty=(1, 2), files={"nohup.out": "keep\n"},
         tty_out=NOTICE + "Error: couldn't execute nosuch\n", expect={"nohup.out": "keep\n"},
         name="an existing nohup.out stays when the command can't start"),
    case(["sh", "-c", "exec nohup nosuch 2>&-"], status=1, tty=(1,), tty_out=NOTICE,
         expect={"nohup.out": MISSING}, name="no message when standard error came closed"),
    case("nohup ./s a", out="./s a\n", files={"s": SCRIPT}, root_setup=system_shell(), sandbox=True,
         name="a script without #! runs in the system shell"),
    case("nohup ./s a", tty=(1,), tty_out=NOTICE, files={"s": SCRIPT}, expect={"nohup.out": "./s a\n"},
         root_setup=system_shell(), sandbox=True),
    case("nohup ./s", status=1, err="Error: couldn't execute ./s\n", files={"s": SCRIPT}, sandbox=True,
         name="a script without #! and no system shell"),
    case("nohup true", status=1, tty=(1,), files={"nohup.out/": Dir()},
         err="Error: couldn't open file nohup.out.\n", name="nohup.out that can't be opened"),
    # A link that leads nowhere would make a file wherever it points.
    case("nohup echo hi", status=1, tty=(1,), err=OPEN_FAILED, files={"nohup.out": Link("log")},
         expect={"nohup.out": Link("log"), "log": MISSING},
         name="a link to a missing file is refused"),
    case("nohup echo hi", uid=1000, status=1, tty=(1,), err=OPEN_FAILED, sandbox=True,
         root_setup=planted("ln -s log nohup.out"), expect={"nohup.out": Link("log"), "log": MISSING},
         name="the user's own link to a missing file is refused"),
    case("nohup nosuch", status=1, tty=(1,), files={"nohup.out": Link("log"), "log": ""}, tty_out=NOTICE,
         err="Error: couldn't execute nosuch\n", expect={"nohup.out": Link("log"), "log": ""},
         name="a link named nohup.out is not removed"),
    refused("nohup echo hi", planted("ln -s /victim nohup.out"), {"nohup.out": Link("/victim")},
            "another user's link named nohup.out is not followed"),
    refused("nohup echo hi", planted("ln -s /made nohup.out"), {"nohup.out": Link("/made"), "/made": MISSING},
            "another user's link to a missing file makes nothing"),
    refused("nohup echo hi", planted("mkfifo nohup.out"), {"nohup.out": Fifo()},
            "a FIFO named nohup.out without a reader does not hold nohup"),
    # A device or a FIFO with a reader is written, as at any other target.
    case(["/usr/bin/sh", "-c", "exec 3<>nohup.out; nohup echo hi; read got <&3; echo \"$got\" > got"],
         tty=(1,), tty_out=NOTICE, sandbox=True, root_setup=planted("mkfifo nohup.out", HOST_SHELL_SETUP),
         expect={"nohup.out": Fifo(), "got": "hi\n"}, name="a FIFO named nohup.out with a reader is written"),
    case("nohup echo hi", tty=(1,), tty_out=NOTICE, sandbox=True, root_setup="mknod $ROOT/work/nohup.out c 1 3",
         check=is_char_device("nohup.out"), name="a device named nohup.out is written"),
    case("nohup echo hi", tty=(1,), tty_out=NOTICE, sandbox=True, files={"nohup.out": Link("null")},
         root_setup="mknod -m 666 $ROOT/work/null c 1 3", expect={"nohup.out": Link("null")},
         check=is_char_device("null"), name="root's link to a device is written through"),
    case("nohup echo hi", uid=1000, tty=(1,), tty_out=NOTICE, sandbox=True,
         root_setup="mknod -m 666 $ROOT/work/null c 1 3 && " + planted("ln -s null nohup.out"),
         expect={"nohup.out": Link("null")}, check=is_char_device("null"),
         name="the user's own link to a device is written through"),
    refused("nohup echo hi", planted("mkdir sub && ln -s /victim sub/out"), {"sub/out": Link("/victim")},
            "root's link leading to another user's link", files={"nohup.out": Link("sub/out")}),
    case("nohup echo hi", uid=1000, tty=(1,), tty_out=NOTICE, sandbox=True,
         root_setup=planted("echo old > log && ln -s log nohup.out"),
         expect={"nohup.out": Link("log"), "log": "old\nhi\n"},
         name="the link of the user running nohup is followed"),
    # As many links as the system follows on one path, and no more.
    *[case("nohup echo hi", tty=(1,), setup=CHAIN + "ln -s l%d nohup.out" % first, name="%d links" % links, **kw)
      for first, links, kw in ((1, 40, dict(tty_out=NOTICE, expect={"l40": "hi\n"})),
                               (0, 41, dict(status=1, err=OPEN_FAILED, expect={"l40": ""})))],
    case("nohup echo hi", tty=(1,), tty_out=NOTICE, files={"nohup.out": Link("/var/log"), "/var/log": ""},
         sandbox=True,
         expect={"nohup.out": Link("/var/log"), "/var/log": "hi\n"},
         name="root's link into another folder is followed"),
]
run(cases)
