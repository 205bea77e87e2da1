from harness import Dir, File, Link, MISSING, case, created, run, with_umask

USAGE = ("Usage: mkdir [-pv] [-m mode] directory...\n"
         "  -p\tno error if existing, make parent directories as needed\n"
         "  -m\tset permission mode (as in chmod), not rwxrwxrwx - umask\n"
         "  -v\tprint a message for each created directory\n")



cases = [
    # Usage: no argument, a bad letter, a bad long word; nothing is made.
    case("mkdir", out=USAGE),
    case(["sh", "-c", "exec mkdir >/dev/full"], err="mkdir: write error: no space left on device/quota exceeded\n", status=1,
         name="mkdir: usage onto a full device"),
    case(with_umask("022", "mkdir -x d"), out=USAGE, expect={"d": MISSING}),
    case(with_umask("022", "mkdir --parents d"), out=USAGE, expect={"d": MISSING}),
    # -m as the last argument, or a second 'm' without an argument left.
    case(with_umask("022", "mkdir -m"), out=USAGE),
    case(with_umask("022", "mkdir d -m"), out=USAGE, expect={"d": Dir(0o755)}),
    case(with_umask("022", "mkdir -mm 700"), out=USAGE, expect={"700": MISSING}),
    case(with_umask("022", "mkdir -mm 700 g+w d"), expect={"d": Dir(0o720), "700": MISSING, "g+w": MISSING}),
    # Modes: 0777 less the umask, or what -m makes of it.
    case(with_umask("022", "mkdir d"), expect={"d": Dir(0o755)}),
    case(with_umask("027", "mkdir d"), expect={"d": Dir(0o750)}),
    case(with_umask("077", "mkdir -m 755 d"), expect={"d": Dir(0o755)}),
    case(with_umask("022", "mkdir -m u-w d"), expect={"d": Dir(0o555)}),
    case(with_umask("022", "mkdir -m g+w -m o+w d"), expect={"d": Dir(0o777)}),
    case(with_umask("022", "mkdir -m a+rwx,go-w d"), expect={"d": Dir(0o755)}),
    case(with_umask("022", "mkdir -m 1777 d"), expect={"d": Dir(0o1777)}),
    case(with_umask("077", "mkdir -mp 751 d/e"), expect={"d": Dir(0o751), "d/e": Dir(0o751)}),
    case(with_umask("022", "mkdir -m u+z d"), err="mkdir: [rwxst] expected\n", status=1,
         expect={"d": MISSING}),
    case(with_umask("022", "mkdir -m g d"), err="mkdir: {+|-|=} expected\n", status=1,
         expect={"d": MISSING}),
    # Existing paths.
    case(with_umask("022", "mkdir d"), files={"d/": Dir(0o700)}, err="mkdir: file exists\n", status=1,
         expect={"d": Dir(0o700)}),
    case(with_umask("022", "mkdir -p d"), files={"d/": Dir(0o700)}, expect={"d": Dir(0o700)}),
    case(with_umask("022", "mkdir -p l/x"), files={"d/": Dir(), "l": Link("d")},
         expect={"d/x": Dir(0o755), "l": Link("d")}),
    # -p never succeeds without a directory.
    case(with_umask("022", "mkdir -p f"), files={"f": "data"}, err="mkdir: file exists\n", status=1,
         expect={"f": "data"}),
    case(with_umask("022", "mkdir -p f/x/y"), files={"f": "data"}, err="mkdir: file exists\n", status=1,
         expect={"f": "data"}),
    case(with_umask("022", "mkdir -p l"), files={"l": Link("gone")}, err="mkdir: file exists\n", status=1,
         expect={"l": Link("gone"), "gone": MISSING}),
    case(with_umask("022", "mkdir -p f e"), files={"f": "data"}, err="mkdir: file exists\n", status=1,
         expect={"e": Dir(0o755)}, name="mkdir -p goes on after a file"),
    # Parents and the created lines.
    case(with_umask("022", "mkdir -pv a/b/c"), err=created("mkdir", "a", "a/b", "a/b/c"),
         expect={"a/b/c": Dir(0o755)}),
    case(with_umask("022", "mkdir -pv a/b/c"), files={"a/b/c/": Dir()}),
    case(with_umask("022", "mkdir -pv a/b/c/"), files={"a/": Dir()}, err=created("mkdir", "a/b", "a/b/c"),
         expect={"a/b/c": Dir(0o755)}),
    case(with_umask("022", "mkdir --parent --verbose a//b"), err=created("mkdir", "a", "a/", "a//b"),
         expect={"a/b": Dir(0o755)}),
    case(with_umask("022", "mkdir -v a b"), err=created("mkdir", "a", "b"), expect={"a": Dir(), "b": Dir()}),
    case(["mkdir", "-v", ""], err=created("mkdir", "")),
    case(with_umask("022", "mkdir a -p b/c"), expect={"a": Dir(0o755), "b/c": Dir(0o755)}),
    case(with_umask("022", "mkdir -- d - e"), expect={"d": Dir(0o755), "e": Dir(0o755), "-": MISSING}),
    case(with_umask("022", "mkdir -- -e"), out=USAGE, expect={"-e": MISSING}),
    # Failures name no path.
    case(with_umask("022", "mkdir gone/d"), err="mkdir: file not found\n", status=1),
    case(with_umask("022", "mkdir f/d"), files={"f": ""},
         err="mkdir: unknown error\n", status=1, name="mkdir under a file"),
    case("mkdir -p -m 0 a/b", sandbox=True, uid=1000, root_setup="chown 1000:1000 $ROOT/work",
         err="mkdir: directory search permissions denied\n", status=1,
         expect={"a": Dir(0), "a/b": MISSING}, name="mkdir -p stops at a parent it can't enter"),
    case("mkdir d", sandbox=True, uid=1000, err="mkdir: directory search permissions denied\n",
         status=1, expect={"d": MISSING}, name="mkdir where the user may not write"),
]
run(cases)
