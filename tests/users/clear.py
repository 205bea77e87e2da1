from harness import case, run

FULL = "clear: write error: no space left on device/quota exceeded\n"

run([
    case("clear", out="\033[H\033[J"),
    case("clear -x y", out="\033[H\033[J"),
    case(["sh", "-c", "exec clear >/dev/full"], err=FULL, status=1),
])
