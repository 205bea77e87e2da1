from harness import case, run

run([
    case("mesg", tty=[0], tty_mode=0o620, out="is y\n"),
    case("mesg", tty=[0], tty_mode=0o600, out="is n\n"),
    case("mesg y", tty=[0], tty_mode=0o620, tty_mode_after=0o620),
    case("mesg y", tty=[0], tty_mode=0o600, tty_mode_after=0o620),
    case("mesg n", tty=[0], tty_mode=0o620, tty_mode_after=0o600),
    case("mesg n", tty=[0], tty_mode=0o664, tty_mode_after=0o644),
    case("mesg yes", tty=[0], tty_mode=0o620, tty_mode_after=0o620, err="Usage: mesg [y|n]\n", status=1),
    case("mesg y", err="stdin: not a tty\n", status=1),
    case("mesg", err="stdin: not a tty\n", status=1),
    case(["sh", "-c", "exec mesg > /dev/full"], tty=[0], tty_mode=0o620, err="mesg: write error: no space left on device/quota exceeded\n",
         status=1),
    case(["sh", "-c", "exec mesg >&-"], tty=[0], tty_mode=0o600, err="mesg: write error: bad file descriptor\n", status=1),
    # a terminal that the caller may not change: the refusal is reported
    case("mesg n", sandbox=True, uid=2000, tty=[0], tty_mode=0o620, tty_mode_after=0o620,
         err="mesg: can't change the terminal's mode\n", status=1),
])
