from harness import Dir, MISSING, case, run

cases = [
    case("unlink a missing b", files={"a": "", "b": ""}, err="fail: missing\n",
         expect={"a": MISSING, "b": MISSING}),
    case("unlink d", files={"d/": Dir()}, err="fail: d\n", expect={"d": Dir()}),
    case("unlink -f", files={"-f": ""}, expect={"-f": MISSING}, name="every word is a path"),
    case("unlink -f", err="fail: -f\n"),
    case("unlink"),
]
run(cases)
