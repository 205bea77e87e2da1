from harness import Dir, Link, as_user, case, run

USAGE = "usage: truncate size filename [filename...]\n"

cases = [
    case("truncate 0 f", files={"f": "hello"}, expect={"f": ""}),
    case("truncate 3 f", files={"f": "hello"}, expect={"f": "hel"}),
    case("truncate 8 f", files={"f": "hello"}, expect={"f": b"hello\0\0\0"}),
    case(["truncate", "", "f"], files={"f": "hello"}, expect={"f": ""},
         name="an empty size reads as 0"),
    case("truncate 0 missing f", files={"f": "hello"},
         err="truncate: missing: no such file or directory\n", expect={"f": "", "missing": None},
         name="a missing file is reported, nothing is created, the run goes on"),
    case("truncate 1k f", files={"f": "hello"}, err=USAGE, expect={"f": "hello"}),
    case("truncate 1:0 f", files={"f": "hello"}, err=USAGE, expect={"f": "hello"}),
    case("truncate -1 f", files={"f": "hello"}, err=USAGE, expect={"f": "hello"}),
    case("truncate 5", err=USAGE),
    case("truncate", err=USAGE),
    case("truncate 18446744073709551616 f", files={"f": "hello"}, err=USAGE, expect={"f": "hello"},
         name="a size beyond 64 bits is refused, not wrapped"),
    case("truncate 18446744073709551619 f", files={"f": "hello"}, err=USAGE, expect={"f": "hello"},
         name="2 to the 64th plus 3 does not become 3"),
    case("truncate 99999999999999999999999 f", files={"f": "hello"}, err=USAGE,
         expect={"f": "hello"}),
    case("truncate 18446744073709551615 f", files={"f": "hello"},
         err="truncate: f: strange error\n", expect={"f": "hello"},
         name="a size above the signed range is refused by the system"),
    case("truncate 0 d", files={"d/": Dir()}, err="truncate: d: is a directory\n"),
    case("truncate 0 f/x", files={"f": "hello"}, err="truncate: f/x: not a directory\n",
         expect={"f": "hello"}),
    case("truncate 0 l", files={"l": Link("l")}, err="truncate: l: too many symbolic links\n"),
    case(as_user(["truncate", "0", "f"]),
         files={"f": "hello"}, setup="chmod 755 . && chmod 644 f",
         err="truncate: f: permission denied\n", expect={"f": "hello"}),
]
run(cases)
