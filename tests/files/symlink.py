from harness import Link, MISSING, case, run

cases = [
    case("symlink /nowhere l", expect={"l": Link("/nowhere")}),
    case("symlink t l", files={"t": "x"}, expect={"l": Link("t"), "t": "x"}),
    case("symlink t l", files={"l": "y"}, err="fail\n", status=1, expect={"l": "y"}),
    case("symlink t", expect={"t": MISSING}),
    case("symlink t l m", expect={"l": MISSING}),
    case("symlink t d/l", err="fail\n", status=1),
]
run(cases)
