from harness import case, run

run([
    case("clear", out="\033[H\033[J"),
    case("clear -x y", out="\033[H\033[J"),
])
