from harness import Dir, case, run

cases = [
    case("dirname a/b/c", out="a/b\n"),
    case("dirname a/b/", out="a/b\n"),
    case("dirname file", out=".\n"),
    case(["dirname", ""], out=".\n"),
    case("dirname /usr", out="\n"),
    case("dirname /", out="\n"),
    case("dirname -x/y z", out="-x\n"),
    case("dirname", out=""),
    case("basename /usr/lib/libc.so .so", out="libc\n"),
    case("basename a/b/", out="\n"),
    case("basename file.c file.c", out="\n"),
    case("basename x .c", out="x\n"),
    case(["basename", "a.c", ""], out="a.c\n"),
    case("basename -x", out="-x\n"),
    case("basename ab abc", out="ab\n"),
    case("basename", out=""),
    case("pwd", out="/work\n", sandbox=True),
    case("pwd a b", out="/work/sub\n", files={"sub/": Dir()}, cwd="sub", sandbox=True),
    case("pwd", out="/\n", cwd="..", sandbox=True),
    case("pwd", out="/work/m\n", files={"m/": Dir()}, cwd="m", sandbox=True, uid=1000,
         root_setup="mount -t tmpfs none $ROOT/work/m", name="pwd as another user on a tmpfs"),
    case(["sh", "-c", "cd gone && rmdir ../gone && exec pwd"], out=".\n", setup="mkdir gone",
         name="pwd in a removed directory"),
]
run(cases)
