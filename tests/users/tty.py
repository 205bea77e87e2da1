from harness import case, run

run([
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
])
