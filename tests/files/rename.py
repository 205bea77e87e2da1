from harness import MISSING, case, run

cases = [
    case("rename a b", files={"a": "x"}, expect={"a": MISSING, "b": "x"}),
    case("rename a b", files={"a": "x", "b": "y"}, expect={"a": MISSING, "b": "x"}),
    case("rename a", files={"a": "x"}, expect={"a": "x"}),
    case("rename a b d", files={"a": "x"}, expect={"a": "x", "b": MISSING}),
    case("rename", ),
    case("rename missing b", err="fail\n", status=1, expect={"b": MISSING}),
]
run(cases)
