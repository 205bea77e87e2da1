import re

from harness import Dir, File, case, run
from ptys import on_stdin

run([
    # mesg
    case("mesg", prepare=on_stdin(0o620), out="is y\n"),
    case("mesg", prepare=on_stdin(0o600), out="is n\n"),
    case("mesg y", prepare=on_stdin(0o620, want_mode=0o620)),
    case("mesg y", prepare=on_stdin(0o600, want_mode=0o620)),
    case("mesg n", prepare=on_stdin(0o620, want_mode=0o600)),
    case("mesg n", prepare=on_stdin(0o664, want_mode=0o644)),
    case("mesg yes", prepare=on_stdin(0o620, want_mode=0o620), err="Usage: mesg [y|n]\n", status=1),
    case("mesg y", err="stdin: not a tty\n", status=1),
    case("mesg", err="stdin: not a tty\n", status=1),
    case(["sh", "-c", "exec mesg > /dev/full"], prepare=on_stdin(0o620), err="mesg: write error\n",
         status=1),
    case(["sh", "-c", "exec mesg >&-"], prepare=on_stdin(0o600), err="mesg: write error\n", status=1),
    # a terminal that the caller may not change: the refusal is reported
    case("mesg n", sandbox=True, uid=2000, prepare=on_stdin(0o620, want_mode=0o620),
         err="mesg: can't change the terminal's mode\n", status=1),
    # tty
    case("tty", prepare=on_stdin(), out="{tty}\n"),
    case("tty -q", prepare=on_stdin(), out="{tty}\n"),
    case("tty x y", prepare=on_stdin(), out="{tty}\n"),
    case("tty -s", prepare=on_stdin()),
    case("tty -sx", prepare=on_stdin()),
    case("tty --silent", prepare=on_stdin()),
    case("tty --quiet", prepare=on_stdin()),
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
