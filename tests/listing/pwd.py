from harness import Dir, case, run

cases = [
    case("pwd", out="/work\n", sandbox=True),
    case("pwd a b", out="/work/sub\n", files={"sub/": Dir()}, cwd="sub", sandbox=True),
    case("pwd", out="/\n", cwd="..", sandbox=True),
    case("pwd", out="/work/m\n", files={"m/": Dir()}, cwd="m", sandbox=True, uid=1000,
         root_setup="mount -t tmpfs none $ROOT/work/m", name="pwd as another user on a tmpfs"),
    case(["sh", "-c", "cd gone && rmdir ../gone && exec pwd"], out=".\n", setup="mkdir gone",
         name="pwd in a removed directory"),
    # Output that can't be written fails the run with a word.
    case(["sh", "-c", "exec pwd > /dev/full"], err="pwd: write error: no space left on device/quota exceeded\n", status=1),
    case(["sh", "-c", "cd gone && rmdir ../gone && exec pwd > /dev/full"], setup="mkdir gone",
         err="pwd: write error: no space left on device/quota exceeded\n", status=1,
         name="pwd's dot to a full device"),
    case(["sh", "-c", "exec pwd >&-"], err="pwd: write error: bad file descriptor\n", status=1),
]
run(cases)
