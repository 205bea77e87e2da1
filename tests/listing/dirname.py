from harness import case, run

cases = [
    case("dirname a/b/c", out="a/b\n"),
    case("dirname a/b/", out="a/b\n"),
    case("dirname file", out=".\n"),
    case(["dirname", ""], out=".\n"),
    case("dirname /usr", out="\n"),
    case("dirname /", out="\n"),
    case("dirname -x/y z", out="-x\n"),
    case("dirname", out=""),
    # Output that can't be written fails the run with a word.
    case(["sh", "-c", "exec dirname a/b > /dev/full"], err="dirname: write error: no space left on device/quota exceeded\n", status=1),
    case(["sh", "-c", "exec dirname a >&-"], err="dirname: write error: bad file descriptor\n", status=1),
    case(["sh", "-c", "exec dirname /x > /dev/full"], err="dirname: write error: no space left on device/quota exceeded\n", status=1,
         name="dirname's empty result, newline lost"),
]
run(cases)
