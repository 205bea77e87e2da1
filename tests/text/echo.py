from harness import case, run

FULL = "echo: write error: no space left on device/quota exceeded\n"

run([
    case("echo", out="\n"),
    case("echo a b", out="a b\n"),
    case(["echo", "a  b", "", "c"], out="a  b  c\n", name="words as given, empty ones too"),
    case("echo -n a b", out="a b"),
    case("echo a -n b", out="a  b", name="an option word between words adds a blank"),
    case("echo -", out="\n"),
    case("echo --help", out="\n", name="option words of any letters write nothing"),
    case(r"echo -e '\101'", out="A\n"),
    case(r"echo -e 'a\nb'", out="a\nb\n"),
    case(r"echo -e 'x\qy' z", out="x z\n", name="an unknown escape ends its word"),
    case(r"echo -e 'a\c' b", out="a b\n"),
    case(r"echo -e 'a\0b'", out="a\n"),
    case(r"echo -e 'a\'", out="a\n", name="a backslash at the end ends the word"),
    case(r"echo -e '\0101\\'", out="A\\\n", name="any number of octal digits"),
    case(r"echo -e '\777'", out=b"\xff\n", name="octal kept to 8 bits"),
    case(r"echo -e '\a\b\f\t\v'", out="\a\b\f\t\v\n"),
    case(r"echo '\n'", out="\\n\n", name="no escapes by default"),
    case(r"echo -e '\n' -E '\n'", out="\n  \\n\n", name="-E turns escapes off for the words after it"),
    case(r"echo -en 'a\tb'", out="a\tb"),
    case(["sh", "-c", "exec echo hi >/dev/full"], err=FULL, status=1),
    case(["sh", "-c", "exec echo >/dev/full"], err=FULL, status=1),
])
