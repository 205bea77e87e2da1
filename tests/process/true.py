from harness import case, run

run([
    case("true"),
    case("true --help -x"),
])
