import sys

from harness import Dir, case, run, scaled

LINES12 = "".join("%d\n" % i for i in range(1, 13))
BIG = "".join("line %05d %s\n" % (i, "x" * (i % 70)) for i in range(20000))  # about 900 KiB
BYTES = bytes(range(256)) * 400  # 102400 bytes, no line structure to lean on
LONG = "short\n" + "y" * 100000 + "\n" + "z" * 300 + "\nlast"


def lines(text, n=None, start=None):
    """The last n lines of text, or the lines from line `start` on."""
    parts = text.splitlines(keepends=True)
    if start is not None:
        return "".join(parts[max(start, 1) - 1:])
    return "".join(parts[len(parts) - n:]) if n else ""


def three_ways(args, text, out, name=None, **kw):
    """The same selection from a regular file operand, a regular file on
    standard input and a pipe on standard input."""
    label = name or "tail %s" % args
    return [
        case("tail %s f" % args, files={"f": text}, out=out, name=label + " (file)", **kw),
        case(["sh", "-c", "tail %s < f" % args], files={"f": text}, out=out,
             name=label + " (file on stdin)", **kw),
        case("tail %s" % args, stdin=text, out=out, name=label + " (pipe)", **kw),
    ]


cases = []
for args, text, out in [
    ("", LINES12, lines(LINES12, 10)),
    ("-n 3", LINES12, lines(LINES12, 3)),
    ("-3", LINES12, lines(LINES12, 3)),
    ("-n3", LINES12, lines(LINES12, 3)),
    ("-n 20", LINES12, LINES12),
    ("-n 0", LINES12, ""),
    ("-c 0", LINES12, ""),
    ("-c 7", LINES12, LINES12[-7:]),
    ("-c7", LINES12, LINES12[-7:]),
    ("-c 1000", LINES12, LINES12),
    ("-n +3", LINES12, lines(LINES12, start=3)),
    ("-n +0", LINES12, LINES12),
    ("-n +1", LINES12, LINES12),
    ("-n +13", LINES12, ""),
    ("-c +3", LINES12, LINES12[3:]),
    ("-c +0", LINES12, LINES12),
    ("-c +100", LINES12, ""),
    ("+3", LINES12, lines(LINES12, start=3)),
    ("+1", LINES12, LINES12),
    ("+", LINES12, LINES12),
    ("+3c", LINES12, LINES12[3:]),
    ("+12", LINES12, "12\n"),
    ("-n 3 -c 7", LINES12, LINES12[-7:]),
    ("-c 7 -n 3", LINES12, lines(LINES12, 3)),
    ("-n +3 -n 2", LINES12, lines(LINES12, start=2)),
    ("-5k", BIG, BIG[-5120:]),
    ("-5kx", BIG, BIG[-5120:]),
    ("-c 2b", BIG, BIG[-1024:]),
    ("-c 1m", BIG, BIG[-1048576:]),
    ("-c 3c", LINES12, LINES12[-3:]),
    ("-n 15000", BIG, lines(BIG, 15000)),
    ("-n 1", BIG, lines(BIG, 1)),
    ("-n +19000", BIG, lines(BIG, start=19000)),
    ("-c 50000", BIG, BIG[-50000:]),
    ("-c +700000", BIG, BIG[700000:]),
    ("+40000c", BIG, BIG[40000:]),
    ("-n 2", LONG, lines(LONG, 2)),
    ("-n 3", LONG, lines(LONG, 3)),
    ("-n 1", "a\nb", "b"),
    ("-n 2", "a\nb", "a\nb"),
    ("-n 0", "a\nb", ""),
    ("-n 3", "1\n2\n3\n4\n5", "3\n4\n5"),
    ("-n 1", "\n\n\n", "\n"),
    ("-n 2", "", ""),
    ("-c 2", "", ""),
]:
    cases += three_ways(args, text, out)

cases += [
    case("tail -c 5", stdin=BYTES, out=BYTES[-5:], name="last bytes of binary data (pipe)"),
    case("tail -c 70000", stdin=BYTES, out=BYTES[-70000:], name="ring that wraps (pipe)"),
    case("tail -c 2048", stdin=BYTES, out=BYTES[-2048:], name="exactly one read (pipe)"),
    case("tail", stdin="", out="", name="empty pipe"),
    case("tail -n 4194304", stdin="1\n2\n3\n", out="1\n2\n3\n", name="largest line count of a stream"),
    case("tail -n 4194305", stdin="1\n2\n3\n", out="", status=2,
         name="more lines than a stream may ask for (pipe)"),
    case("tail -v -n 4194305", stdin="1\n2\n", out="==> standard input <==\n", status=2,
         name="oversized count keeps the header"),
    case("tail -n 4194305 f", files={"f": LINES12}, out=LINES12,
         name="oversized count on a file"),
    case("tail -n 4194305 e f", files={"e": "", "f": "x\n"}, out="==> e <==\n\n==> f <==\nx\n",
         name="oversized count on an empty file"),
    case("tail -c 1099511627776m", stdin="abc", out="", err="tail: standard input: out of virtual memory\n",
         status=1, name="byte ring that cannot be mapped"),
    case("tail -c 18446744073709551615", stdin="abc", out="",
         err="tail: standard input: out of virtual memory\n", status=1,
         name="byte ring size that would overflow"),
    case("tail -c 18446744073709551615", files={}, stdin="", out="", status=1,
         err="tail: standard input: out of virtual memory\n", name="largest byte count, empty pipe"),
    case("tail -c 18446744073709551615 f", files={"f": "abc"}, out="abc", name="largest byte count, file"),
    case("tail -n 18446744073709551615 f", files={"f": "a\nb\n"}, out="a\nb\n", name="largest line count, file"),
    case("tail -n 18446744073709551616 f", files={"f": LINES12}, out="", name="count that wraps to 0"),
    # FIFO named on the command line
    case(["sh", "-c", "printf '1\\n2\\n3\\n' > p & exec tail -n 2 p"], setup="mkfifo p",
         out="2\n3\n", name="FIFO operand"),
    case(["sh", "-c", "printf 'abcdef' > p & exec tail +2c p"], setup="mkfifo p",
         out="cdef", name="FIFO operand, +Nc"),
    # operands and options
    case("tail - -", stdin="1\n2\n", out="==> standard input <==\n1\n2\n\n==> standard input <==\n",
         name="standard input twice"),
    case("tail -", stdin="1\n2\n", out="1\n2\n"),
    case("tail -f - -", stdin="x\n", out="==> standard input <==\nx\n\n==> standard input <==\n",
         name="standard input twice switches follow mode off"),
    case("tail -n 1 a b", files={"a": "a1\na2\n", "b": "b1\n"}, out="==> a <==\na2\n\n==> b <==\nb1\n"),
    case("tail -q -n 1 a b", files={"a": "a1\na2\n", "b": "b1\n"}, out="a2\nb1\n"),
    case("tail -v -n 1 a", files={"a": "a1\na2\n"}, out="==> a <==\na2\n"),
    case("tail -q -v -n 1 a", files={"a": "a1\na2\n"}, out="a2\n"),
    case("tail -v -q -n 1 a b", files={"a": "a1\n", "b": "b1\n"}, out="a1\nb1\n"),
    case("tail -qv -n 1 a b", files={"a": "a1\n", "b": "b1\n"}, out="a1\nb1\n",
         name="the rest of -q is ignored"),
    case("tail -vq -n 1 a", files={"a": "a1\n"}, out="==> a <==\na1\n", name="the rest of -v is ignored"),
    case("tail +1 a b", files={"a": "a1\n", "b": "b1\n"}, out="\n==> a <==\na1\n\n==> b <==\nb1\n",
         name="+N headers always start with a newline"),
    case("tail -n +5 a b", files={"a": "1\n2\n3\n", "b": "1\n2\n3\n4\n5\n6\n"},
         out="==> a <==\n\n==> b <==\n5\n6\n", name="from a line past the end"),
    case("tail nope a", files={"a": "a1\n"}, out="a1\n", err="tail: nope: file not found\n"),
    case("tail nope", out="", err="tail: nope: file not found\n"),
    case("tail d a", files={"d/": Dir(), "a": "a1\n"}, out="a1\n", name="a directory is skipped"),
    case("tail a/b", files={"a": "x"}, err="tail: a/b: a component of the path is not a directory\n"),
    case("tail -n 1 a -n 3", files={"a": "a1\na2\n"}, out="a2\n",
         err="tail: -n: file not found\ntail: 3: file not found\n", name="options after an operand are operands"),
    case("tail -- -n", files={"-n": "x\ny\n"}, out="x\ny\n"),
    case("tail -n 1 -- a", files={"a": "a1\na2\n"}, out="a2\n"),
    case("tail -p 1 -s 9 a", files={"a": "a1\n"}, out="a1\n", name="-p and -s without -f"),
    case("tail -n 5k a", files={"a": "x\n"},
         err="tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...\n", status=1),
    case("tail -c 5x a", files={"a": "x\n"},
         err="tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...\n", status=1),
    case("tail +3q a", files={"a": "x\n"},
         err="tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...\n", status=1),
    case("tail -x a", files={"a": "x\n"},
         err="tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...\n", status=1),
    case("tail --lines=3 a", files={"a": "x\n"},
         err="tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...\n", status=1),
    case("tail -n", err="tail [-c N] [-f] [-n N] [-p PID] [-q] [-s SEC] [-v] [--] FILE...\n", status=1),
    case("tail a -x", files={"a": "x\n"}, out="x\n", err="tail: -x: file not found\n"),
]

# Output that cannot be written: a pipe whose reader is gone (with the
# broken-pipe signal at its default, so only the tool's own choice counts).
CLOSED_PIPE = ("import os, signal, sys\n"
               "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
               "r, w = os.pipe(); os.close(r); os.dup2(w, 1); os.close(w)\n"
               "os.execvp('tail', ['tail'] + sys.argv[1:])\n")
# Standard input that cannot be read: the write end of a pipe, or a file
# opened for writing only.
WRITE_ONLY_PIPE = ("import os, sys\n"
                   "r, w = os.pipe(); os.dup2(w, 0)\n"
                   "os.execvp('tail', ['tail'] + sys.argv[1:])\n")
cases += [
    case([sys.executable, "-c", CLOSED_PIPE, "-q", "a", "b"], files={"a": "a1\n", "b": "b1\n"},
         err="tail: write error!\ntail: write error!\n", status=1, name="closed output pipe"),
    case([sys.executable, "-c", CLOSED_PIPE, "a", "b"], files={"a": "a1\n", "b": "b1\n"},
         err="tail: write error!\ntail: write error!\n", status=1, name="closed output pipe, headers"),
    case([sys.executable, "-c", CLOSED_PIPE, "-n", "2"], stdin="a\nb\nc\n",
         err="tail: write error!\n", status=1, name="closed output pipe, lines of a stream"),
    case([sys.executable, "-c", CLOSED_PIPE, "-c", "2"], stdin="a\nb\nc\n",
         err="tail: write error!\n", status=1, name="closed output pipe, bytes of a stream"),
    case([sys.executable, "-c", CLOSED_PIPE, "-c", "+2"], stdin="a\nb\nc\n",
         err="tail: standard input: unknown error\n", status=1, name="closed output pipe, stream from a byte"),
    case([sys.executable, "-c", CLOSED_PIPE, "+2"], stdin="a\nb\nc\n",
         err="tail: write error!\n", status=1, name="closed output pipe, +N"),
    case(["sh", "-c", "tail -n 1 > /dev/full < a"], files={"a": "a1\n"},
         err="tail: write error!\n", status=1, name="full device"),
    case(["sh", "-c", "tail 0>> a"], files={"a": "a1\n"},
         err="tail: standard input: unknown error\n", status=1, name="unreadable file on standard input"),
    case(["sh", "-c", "tail -c 3 0>> a"], files={"a": "a1\n"},
         err="tail: standard input: unknown error\n", status=1, name="unreadable file, last bytes"),
    case([sys.executable, "-c", WRITE_ONLY_PIPE, "-c", "3"],
         err="tail: standard input: unknown error\n", status=1, name="unreadable pipe, last bytes"),
    case([sys.executable, "-c", WRITE_ONLY_PIPE, "-n", "3"],
         err="tail: standard input: unknown error\n", status=1, name="unreadable pipe, last lines"),
    case([sys.executable, "-c", WRITE_ONLY_PIPE, "-n", "+3"],
         err="tail: standard input: unknown error\n", status=0, name="unreadable pipe, from a line"),
]

# An input that is also the output: copied as far as it reached at the
# start, so that nothing feeds on itself.
for args, text, appended in [
    ("-n 1", "a\nb\n", "b\n"),
    ("-n 5", "a\nb\n", "a\nb\n"),
    ("-c 3", "ab\ncd\n", "cd\n"),
    ("-c +1", "ab\ncd\n", "b\ncd\n"),
    ("-n +2", "a\nb\nc\n", "b\nc\n"),
    ("+1", "a\nb\n", "a\nb\n"),
    ("+1c", "ab\ncd\n", "b\ncd\n"),
    ("-n 1", BIG, lines(BIG, 1)),
    ("-c +1", BIG, BIG[1:]),
]:
    cases.append(case(["sh", "-c", "tail %s f >> f" % args], files={"f": text}, expect={"f": text + appended},
                      name="tail %s f >> f: the file as it was at the start" % args))
cases.append(case(["sh", "-c", "tail -q -n 1 a f >> f"], files={"a": "a1\n", "f": "f1\nf2\n"},
                  expect={"f": "f1\nf2\na1\nf2\n"}, name="what earlier inputs add to the output is not copied"))

# Follow mode.  Every step waits (boundedly) for the output of the step
# before, so the cases do not depend on how fast the machine is; the tool
# polls without a pause (-s 0) and is killed at the end.
WAIT = ('waitfor() { n=0; until grep -q -- "$1" "$2" 2>/dev/null; do n=$((n+1)); '
        '[ $n -lt %d ] || break; sleep 0.025; done; }\n' % scaled(400))


def follow(script, **kw):
    return case(["sh", "-c", WAIT + script], timeout=60, **kw)


def stop_and_show(output="out", errors=True):
    """The end of a follow row: kill the tool ($t), then show what it wrote
    to `output`, what it wrote to the file err (when `errors`) and its
    status."""
    return ('kill $t; wait $t 2>/dev/null; s=$?; cat %s; %secho "[status $s]"\n'
            % (output, "cat err >&2; " if errors else ""))


cases += [
    follow("tail -f -s 0 f > out 2> err & t=$!\n"
           "waitfor two out\n"
           "printf 'three\\n' >> f\n"
           "waitfor three out\n"
           "printf 'four' >> f\n"
           "waitfor four out\n" + stop_and_show(),
           files={"f": "one\ntwo\n"}, out="one\ntwo\nthree\nfour[status 143]\n",
           name="follow: appended text"),
    # Cut by cut once the tool has shown the line last, then appended: what
    # is left of the file (shown) comes again, then the new line.
    *[follow("tail -f -s 0 f > out 2> err & t=$!\n"
             "waitfor %s out\n"
             "%s\n"
             "waitfor truncated err\n"
             "printf 'new\\n' >> f\n"
             "waitfor new out\n" % (last, cut) + stop_and_show(),
             files={"f": text}, out=text + shown + "new\n[status 143]\n",
             err="tail: f: file truncated\n", name="follow: " + name)
      for last, cut, text, shown, name in (
          ("two", ": > f", "one\ntwo\n", "", "truncated to nothing, then appended"),
          ("three", "/usr/bin/truncate -s 4 f", "one\ntwo\nthree\n", "one\n",
           "shortened, then appended: shown again from the start"))],
    # Cut and written again while the tool is stopped, so that no poll
    # falls between the two steps.
    follow("tail -f -s 0 f > out 2> err & t=$!\n"
           "waitfor two out\n"
           "kill -STOP $t; n=0; until [ \"$(cut -d' ' -f3 /proc/$t/stat)\" = T ] || [ $n -ge 400 ]; do"
           " n=$((n+1)); sleep 0.025; done\n"
           ": > f; printf 'line\\n' >> f\n"
           "kill -CONT $t\n"
           "waitfor line out\n" + stop_and_show(),
           files={"f": "one\ntwo\n"}, out="one\ntwo\nline\n[status 143]\n",
           err="tail: f: file truncated\n", name="follow: cut and written again between two polls"),
    follow("tail -f -s 0 a b > out & t=$!\n"
           "waitfor b1 out\n"
           "printf 'b2\\n' >> b\n"
           "waitfor b2 out\n"
           "printf 'a2\\n' >> a\n"
           "waitfor a2 out\n" + stop_and_show(errors=False),
           files={"a": "a1\n", "b": "b1\n"},
           out="==> a <==\na1\n\n==> b <==\nb1\n\n==> b <==\nb2\n\n==> a <==\na2\n[status 143]\n",
           name="follow: two files with headers"),
    follow("tail -f -s 0 e > out & t=$!\n"
           "printf 'x\\n' >> e\n"
           "waitfor x out\n" + stop_and_show(errors=False),
           files={"e": ""}, out="x\n[status 143]\n", name="follow: an empty file that grows"),
    follow("( waitfor one out; printf 'two\\n' >> f; waitfor two out ) & w=$!\n"
           "tail -f -s 0 -p $w f > out & t=$!\n"
           "wait $w; wait $t; s=$?; cat out; echo \"[status $s]\"\n",
           files={"f": "one\n"}, out="one\ntwo\n[status 0]\n", name="follow: -p ends when the process is gone"),
    follow("tail -f -q -s 0 -n 1 f g >> f 2> err & t=$!\n"
           "waitfor output err\n"
           "printf 'c\\n' >> f; printf 'g2\\n' >> g\n"
           "waitfor g2 f\n" + stop_and_show("f"),
           files={"f": "a\nb\n", "g": "g1\n"}, out="a\nb\nb\ng1\nc\ng2\n[status 143]\n",
           err="tail: f: input file is output file\n",
           name="follow: an input that is the output is not followed, the others are"),
    follow("( waitfor x out ) & w=$!\n"
           "tail -f -s 0 -p $w nope > out 2> err & t=$!\n"
           "waitfor found err; echo x > out\n"
           "wait $w; wait $t; s=$?; cat err >&2; echo \"[status $s]\"\n",
           out="[status 0]\n", err="tail: nope: file not found\n",
           name="follow: -p with no file that opens"),
]

run(cases)
