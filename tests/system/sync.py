from harness import case, run

cases = [
    case("sync"),
    case("sync -x a b", name="arguments are ignored"),
]
run(cases)
