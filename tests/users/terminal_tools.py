import re

from harness import Dir, File, case, run

run([
    # mesg
    case("mesg", tty=[0], tty_mode=0o620, out="is y\n"),
    case("mesg", tty=[0], tty_mode=0o600, out="is n\n"),
    case("mesg y", tty=[0], tty_mode=0o620, tty_mode_after=0o620),
    case("mesg y", tty=[0], tty_mode=0o600, tty_mode_after=0o620),
    case("mesg n", tty=[0], tty_mode=0o620, tty_mode_after=0o600),
    case("mesg n", tty=[0], tty_mode=0o664, tty_mode_after=0o644),
    case("mesg yes", tty=[0], tty_mode=0o620, tty_mode_after=0o620, err="Usage: mesg [y|n]\n", status=1),
    case("mesg y", err="stdin: not a tty\n", status=1),
    case("mesg", err="stdin: not a tty\n", status=1),
    case(["sh", "-c", "exec mesg > /dev/full"], tty=[0], tty_mode=0o620, err="mesg: write error\n",
         status=1),
    case(["sh", "-c", "exec mesg >&-"], tty=[0], tty_mode=0o600, err="mesg: write error\n", status=1),
    # a terminal that the caller may not change: the refusal is reported
    case("mesg n", sandbox=True, uid=2000, tty=[0], tty_mode=0o620, tty_mode_after=0o620,
         err="mesg: can't change the terminal's mode\n", status=1),
    # tty
    case("tty", tty=[0], out="{tty}\n"),
    case("tty -q", tty=[0], out="{tty}\n"),
    case("tty x y", tty=[0], out="{tty}\n"),
    case("tty -s", tty=[0]),
    case("tty -sx", tty=[0]),
    case("tty --silent", tty=[0]),
    case("tty --quiet", tty=[0]),
    case("tty", err="not a tty\n", status=1),
    case("tty -s", status=1),
    case("tty --quiet", status=1),
    case("tty -x", err="not a tty\n", status=1),
    # clear
    case("clear", out="\033[H\033[J"),
    case("clear -x y", out="\033[H\033[J"),
    # chvt: never against the machine's own consoles; a private /dev instead
    case("chvt", status=1),
    case("chvt 2", sandbox=True, status=1, name="chvt without a console device",
         root_setup="mount -t tmpfs none $ROOT/dev"),
    case("chvt 2", sandbox=True, status=1, name="chvt on a device that refuses the requests",
         root_setup="mount -t tmpfs none $ROOT/dev && : > $ROOT/dev/console"),
])
