from harness import case, run

run([
    case("false", status=1),
    case("false --version", status=1),
])
