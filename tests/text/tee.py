import sys

from harness import HOST_SHELL_SETUP, Dir, File, as_user, case, run, runs_native, scaled

SHORT = "short write (disk full?)\n"
# Many reads' worth, in lines that show where a piece went missing.
BIG = "".join("%06d some text of a line\n" % i for i in range(8000))

# tee -i ignores the interrupt: wait (bounded) until it does, interrupt it,
# then give it its input; it must copy that and end normally.
INTERRUPT = r'''
import signal, subprocess, sys, time
p = subprocess.Popen(["tee", "-i", "f"], stdin=subprocess.PIPE)
bit = 1 << (signal.SIGINT - 1)
deadline = time.monotonic() + float(sys.argv[1])
while time.monotonic() < deadline:
    with open("/proc/%d/status" % p.pid) as status:
        ignored = next(l for l in status if l.startswith("SigIgn:"))
    if int(ignored.split()[1], 16) & bit:
        break
    time.sleep(0.001)
p.send_signal(signal.SIGINT)
p.stdin.write(b"x\n")
p.stdin.close()
sys.exit(p.wait())
'''

run([
    case("tee", stdin="x\n", out="x\n"),
    case("tee a b", stdin="x\n", out="x\n", expect={"a": File("x\n", 0o644), "b": File("x\n", 0o644)}),
    case("tee a", stdin="y" * 3000, out="y" * 3000, files={"a": "old old old old\n"},
         expect={"a": "y" * 3000}, name="many blocks, and an old file truncated"),
    case("tee a -a b", stdin="x\n", out="x\n", files={"a": "old\n", "b": "old\n"},
         expect={"a": "x\n", "b": "old\nx\n"}, name="-a appends to the files after it"),
    case("tee -a c", stdin="x\n", out="x\n", expect={"c": File("x\n", 0o644)}, name="-a creates"),
    case("tee - f", stdin="x\n", out="x\n", expect={"f": "x\n", "-": None}, name="a lone - is ignored"),
    case("tee -xyz f", stdin="x\n", out="x\n", expect={"f": "x\n"}, name="other letters are ignored"),
    case("tee nodir/f g", stdin="x\n", out="x\n", err="could not open nodir/f\n", status=1,
         expect={"g": "x\n"}, name="a file that can't be opened gets nothing and fails the run"),
    case(as_user(["tee", "ro", "w"]),
         files={"ro": File("old\n", 0o444), "w/": Dir(0o777)}, setup="chmod 755 .. .", stdin="x\n",
         out="x\n", err="could not open ro\ncould not open w\n", status=1, expect={"ro": "old\n"}),
    case("tee /dev/full f", stdin="x\n", out="x\n", err=SHORT, status=1, expect={"f": "x\n"}),
    case("tee /dev/full", stdin="y" * 2500, out="y" * 2500, err=SHORT, status=1,
         name="a file that fails is reported once"),
    case("tee a /dev/full b", stdin=BIG, out=BIG, err=SHORT, status=1, expect={"a": BIG, "b": BIG},
         name="200 KB: one message, and the other files get all of it"),
    case(["sh", "-c", "exec tee a >/dev/full"], stdin=BIG, err=SHORT, status=1, expect={"a": BIG},
         name="standard output that fails is reported once, the file gets all"),
    case(["sh", "-c", "exec tee f >/dev/full"], stdin="x\n", err=SHORT, status=1, expect={"f": "x\n"}),
    case(["sh", "-c", "exec tee f < ."], err="read error.\n", status=1, expect={"f": ""}),
    # Closed standard descriptors are never handed to the files.
    case(["sh", "-c", "echo hi | exec tee f >&-"], err=SHORT, status=1, expect={"f": "hi\n"},
         name="standard output closed"),
    case(["sh", "-c", "echo hi | exec tee f nodir/g 2>&-"], out="hi\n", status=1, expect={"f": "hi\n"},
         name="standard error closed: no message lands in a file"),
    case(["/usr/bin/sh", "-c", "echo hi | tee f >&-"], sandbox=True,
         root_setup=HOST_SHELL_SETUP + "; mount -t tmpfs none $ROOT/dev", err=SHORT, status=1,
         expect={"f": "hi\n"}, name="standard output closed where there is no /dev/null"),
    case([sys.executable, "-c", INTERRUPT, str(scaled(10))], out="x\n", expect={"f": "x\n"}, name="-i ignores the interrupt"),
] + ([
    # An emulator that opens the program itself takes the lowest free
    # descriptor before the tool starts: there, a closed input is not closed.
    case(["sh", "-c", "exec tee f <&-"], expect={"f": ""}, name="standard input closed: an empty input"),
] if runs_native("tee") else []))
