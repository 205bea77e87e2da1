from harness import Dir, case, run
from pipe_feed import feed

USAGE = "usage: uniq [-c|-d|-u] [-s number_chars] [input_file [output_file]]\n"
RUNS = "a\na\nb\nc\nc\n"

run([
    case("uniq", stdin="", out=""),
    case("uniq", stdin=RUNS, out="a\nb\nc\n"),
    case("uniq -c", stdin="a\na\na\nb\n", out="      3 a\n      1 b\n"),
    case("uniq -d", stdin=RUNS, out="a\nc\n"),
    case("uniq -u", stdin=RUNS, out="b\n"),
    case("uniq -d -u", stdin=RUNS, out="a\nb\nc\n"),
    case("uniq -cx", stdin="a\na\n", out="      2 a\n", name="only the letter after the dash counts"),
    case("uniq -s 2", stdin="xxa\nyya\nzzb\n", out="xxa\nzzb\n"),
    case("uniq -c -s 100", stdin="a\nb\nc\n", out="      3 a\n", name="a skip past the line ends compares nothing"),
    case("uniq -s -5", stdin="ab\nab\ncd\n", out="ab\ncd\n", name="a negative skip compares whole lines"),
    case(["uniq", "-s", " +1x"], stdin="ab\nbb\n", out="ab\n", name="the skip is read as strtol reads it"),
    case("uniq -s 2", stdin=b"a\x00b\na\x00c\n", out="a\n", name="a skip never passes a NUL"),
    case("uniq", stdin=b"a\x00x\na\x00y\n", out="a\n", name="bytes after a NUL take no part"),
    case("uniq", stdin="a\na\nb", out="a\nb\n", name="a last line without a newline is kept"),
    case("uniq -c", stdin="a\na", out="      2 a\n"),
    case(feed([b"a\n", b"a", b"\nb"], ["uniq", "-c"]), out="      2 a\n      1 b\n"),
    case("uniq", stdin="\n\nx\n\n", out="\nx\n\n", name="empty lines"),
    case("uniq in", files={"in": RUNS}, out="a\nb\nc\n"),
    case("uniq in out", files={"in": RUNS, "out": "0123456789abcdef\n"}, expect={"out": "a\nb\nc\n"},
         name="the output file is truncated"),
    case("uniq - out", stdin=RUNS, files={"out": ""}, expect={"out": "a\nb\nc\n"}),
    case("uniq in - x", files={"in": RUNS, "-": ""}, expect={"-": "a\nb\nc\n"},
         name="a - for output is a file name, and later operands are ignored"),
    case("uniq in out", files={"in": RUNS}, err="Error: couldn't open output file.\n", status=1),
    case("uniq nope", err="Error: couldn't open input file.\n", status=1),
    case("uniq -f 3", files={"3": RUNS}, out="a\nb\nc\n", name="-f takes no value"),
    case("uniq -s", err="Missing argument for -s.\n", status=1),
    case("uniq -x", err=USAGE, status=1),
    case("uniq --", err=USAGE, status=1),
    case("uniq d", files={"d/": Dir()}, err="uniq: is a directory\n", status=1, name="a read that fails"),
    case("uniq - /dev/full", stdin=RUNS, err="uniq: no space left on device/quota exceeded\n", status=1),
    case(["sh", "-c", "exec uniq -c >/dev/full"], stdin=RUNS,
         err="uniq: no space left on device/quota exceeded\n", status=1),
])
