from harness import Dir, MISSING, case, run

cases = [
    case("rmdir", out="usage: rmdir [-vp] directory...\n"),
    case(["sh", "-c", "exec rmdir >/dev/full"], err="rmdir: write error: no space left on device/quota exceeded\n", status=1,
         name="rmdir: usage onto a full device"),
    case("rmdir -x d", files={"d/": Dir()}, expect={"d": MISSING}),
    case("rmdir d e", files={"d/": Dir(), "e/": Dir()}, expect={"d": MISSING, "e": MISSING}),
    case("rmdir gone", err="rmdir: no such file or directory\n", status=1),
    case("rmdir d", files={"d/x": ""}, err="rmdir: directory is not empty\n", status=1,
         expect={"d/x": ""}),
    case("rmdir f", files={"f": ""}, err="rmdir: not a directory\n", status=1, expect={"f": ""}),
    case("rmdir .", err="rmdir: can't remove (parent of) current directory\n", status=1),
    case("rmdir -v gone e", files={"e/": Dir()},
         err="rmdir: no such file or directory\nrmdir: removing directory, e\n", status=1,
         expect={"e": MISSING}),
    # Options act only on the operands after them.
    case("rmdir d -v e", files={"d/": Dir(), "e/": Dir()}, err="rmdir: removing directory, e\n",
         expect={"d": MISSING, "e": MISSING}),
    case("rmdir -p a/b/c", files={"a/b/c/": Dir()}, expect={"a": MISSING}),
    case("rmdir -pv a/b/c", files={"a/b/c/": Dir()},
         err="rmdir: removing directory, a/b/c\nrmdir: removing directory, a/b\n"
             "rmdir: removing directory, a\n",
         expect={"a": MISSING}),
    # Every parent is tried: a trailing '/' names a/b twice.
    case("rmdir -p a/b/", files={"a/b/": Dir()}, err="rmdir: no such file or directory\n",
         status=1, expect={"a": MISSING}),
    case("rmdir -p a/b", files={"a/b/": Dir(), "a/keep": ""}, err="rmdir: directory is not empty\n",
         status=1, expect={"a/b": MISSING, "a/keep": ""}),
    case("rmdir -p gone/b", files={"gone2/": Dir()},
         err="rmdir: no such file or directory\nrmdir: no such file or directory\n", status=1),
    case("rmdir d", sandbox=True, uid=1000, files={"d/": Dir()},
         err="rmdir: directory search permissions denied\n", status=1, expect={"d": Dir()},
         name="rmdir where the user may not write"),
]
run(cases)
