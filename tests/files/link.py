from harness import Link, MISSING, case, run, same_file


cases = [
    case("link a b", files={"a": "x"}, expect={"a": "x", "b": "x"}, check=same_file("a", "b")),
    case("link l b", files={"l": Link("a"), "a": "x"}, expect={"b": Link("a")},
         check=same_file("l", "b"), name="a symbolic link is linked itself"),
    case("link dangling b", files={"dangling": Link("nowhere")}, expect={"b": Link("nowhere")}),
    case("link missing b", err="fail\n", status=1, expect={"b": MISSING}),
    case("link a b", files={"a": "x", "b": "y"}, err="fail\n", status=1, expect={"b": "y"}),
    case("link a", files={"a": "x"}),
    case("link a b c", files={"a": "x"}, expect={"b": MISSING}),
]
run(cases)
