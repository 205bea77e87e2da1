from harness import case, run

cases = [
    case("basename /usr/lib/libc.so .so", out="libc\n"),
    case("basename a/b/", out="\n"),
    case("basename file.c file.c", out="\n"),
    case("basename x .c", out="x\n"),
    case(["basename", "a.c", ""], out="a.c\n"),
    case("basename -x", out="-x\n"),
    case("basename ab abc", out="ab\n"),
    case("basename", out=""),
    # Output that can't be written fails the run with a word.
    case(["sh", "-c", "exec basename a/b > /dev/full"], err="basename: write error: no space left on device/quota exceeded\n", status=1),
    case(["sh", "-c", "exec basename a/ >&-"], err="basename: write error: bad file descriptor\n", status=1),
]
run(cases)
