import os

from harness import Link, MISSING, case, run


def same_file(a, b):
    def check(work):
        sa, sb = os.lstat(os.path.join(work, a)), os.lstat(os.path.join(work, b))
        return None if (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino) else "%s and %s differ" % (a, b)
    return check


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
