from harness import case, run

run([
    case("true"),
    case("true --help -x"),
    case("false", status=1),
    case("false --version", status=1),
])
