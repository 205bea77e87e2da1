import re
import sys

from harness import MISSING, Dir, case, run
from pipe_feed import feed

DATA = bytes((i * 7 + 3) % 256 for i in range(3000))
OLD = bytes(range(256)) * 16  # 4096 bytes
BIG = bytes((i * 13 + i // 251) % 256 for i in range(200000))  # past what the kernel moves in one piece

# Standard input that delivers one piece of 100 bytes per read: a socket of
# packets, written full before the tool starts.
PACKETS = ("import os, socket, sys\n"
           "a, b = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
           "for c in b'ABC': a.send(bytes([c]) * 100)\n"
           "a.close(); os.dup2(b.fileno(), 0)\n"
           "os.execvp('dd', ['dd'] + sys.argv[1:])\n")

# Standard output that keeps each write apart, a socket of packets: prints the
# size of every block that dd writes, one line each.
BLOCKS = ("import socket, subprocess, sys\n"
          "a, b = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
          "p = subprocess.Popen(['dd'] + sys.argv[1:], stdout=a)\n"
          "a.close()\n"
          "while True:\n"
          "    got = b.recv(1 << 20)\n"
          "    if not got: break\n"
          "    print(len(got))\n"
          "sys.exit(p.wait())\n")

cases = [
    case("dd", stdin=DATA, out=DATA, name="standard input to standard output"),
    case("dd", stdin="", out="", name="empty input"),
    case("dd if=in of=out", files={"in": DATA}, expect={"out": DATA}),
    case("dd if=in bs=1000 count=2", files={"in": DATA}, out=DATA[:2000]),
    case("dd if=in ibs=3 obs=5 count=3", files={"in": DATA}, out=DATA[:9]),
    case("dd if=in bs=2w count=2", files={"in": DATA}, out=DATA[:8], name="w counts two bytes"),
    case("dd if=in bs=10 count=3c", files={"in": DATA}, out=DATA[:30], name="c counts one"),
    case("dd if=in bs=10 count=3cq", files={"in": DATA}, out=DATA[:30], name="text after the unit is ignored"),
    case("dd if=in bs=7 count=0", files={"in": DATA}, out=""),
    case("dd if=in of=out count=0", files={"in": DATA}, expect={"out": b""}, name="count=0 still creates the output"),
    case("dd if=in bs=1000 skip=2", files={"in": DATA}, out=DATA[2000:], name="skip on a file"),
    case("dd bs=4 skip=1", stdin="abcdefgh", out="efgh", name="skip on a pipe"),
    case("dd bs=1000 skip=5", stdin=DATA, out="", name="skip past the end of a pipe"),
    case("dd if=in of=out bs=512 seek=2", files={"in": b"x" * 600, "out": OLD},
         expect={"out": OLD[:1024] + b"x" * 600 + OLD[1624:]}, name="seek keeps what follows"),
    case("dd if=in of=out ibs=3 obs=5 seek=1", files={"in": b"1234567", "out": b"abcdefghijklmnop"},
         expect={"out": b"abcde1234567mnop"}, name="ibs and obs differ"),
    case("dd of=out bs=100 seek=3", stdin="new", files={"out": b"ab"},
         expect={"out": b"ab" + b"\0" * 298 + b"new"}, name="seek past the end of an output file"),
    case("dd of=out bs=4 seek=2", stdin="new", expect={"out": b"\0" * 8 + b"new"},
         name="seek on a new output"),
    case("dd seek=1", stdin="abc", err="error while seek/skip\n", name="seek on an output that cannot be read"),
    case([sys.executable, "-c", PACKETS, "count=2"], out=b"A" * 100 + b"B" * 100,
         name="count counts short reads"),
    case([sys.executable, "-c", PACKETS, "bs=150"], out=b"A" * 100 + b"B" * 100 + b"C" * 100,
         name="short reads are gathered into blocks"),
    case([sys.executable, "-c", PACKETS, "skip=1"], out=b"B" * 100 + b"C" * 100,
         name="skip by reading counts short reads"),
    case([sys.executable, "-c", BLOCKS, "if=in", "ibs=300", "obs=128"], files={"in": DATA[:1000]},
         out="128\n" * 7 + "104\n", name="full output blocks, then the rest"),
    case([sys.executable, "-c", BLOCKS, "ibs=7", "obs=3", "count=4"], stdin=DATA,
         out="3\n" * 9 + "1\n", name="small reads make output blocks of their own size"),
    case("dd if=in ibs=7 obs=3 count=5", files={"in": DATA}, out=DATA[:35]),
    case("dd if=in ibs=5 obs=1024 skip=1", files={"in": DATA}, out=DATA[5:]),
    case("dd if=in if=other", files={"in": b"first", "other": b"second"}, out="second",
         name="the last if= wins"),
    case("dd if=in bs=3 ibs=5 count=1", files={"in": DATA}, out=DATA[:5], name="the last size wins"),
    # From a file into a file or the null device the kernel moves the blocks:
    # the same bytes, counts and offsets as reads and writes give.
    case("dd if=in of=out bs=1000 count=2", files={"in": DATA}, expect={"out": DATA[:2000]}),
    case("dd if=in of=out bs=70000 skip=1 seek=1", files={"in": BIG, "out": OLD},
         expect={"out": OLD + b"\0" * (70000 - len(OLD)) + BIG[70000:]}, name="a file into a file, whole and short blocks"),
    case(["sh", "-c", "{ dd bs=1000 count=2 of=/dev/null; cat; } < in"], files={"in": DATA}, out=DATA[2000:],
         name="the input's offset moves by the blocks copied"),
    case(["sh", "-c", "dd if=in bs=1000 >> out"], files={"in": DATA, "out": OLD}, expect={"out": OLD + DATA},
         name="an output opened to append"),
    # From a pipe into a file or the null device the kernel moves what each
    # read would have taken: the same counts, and no more taken from the pipe.
    case(feed([b"A" * 100, b"B" * 100, b"C" * 100], ["dd", "count=2", "of=out"]),
         expect={"out": b"A" * 100 + b"B" * 100}, name="count counts short reads from a pipe"),
    case(feed([b"A" * 100, b"B" * 100, b"C" * 100], ["sh", "-c", "{ dd count=2 of=/dev/null; cat; }"]),
         out=b"C" * 100, name="the pipe keeps what the count left"),
    case(["sh", "-c", "dd bs=1000 >> out"], stdin=DATA, files={"out": OLD}, expect={"out": OLD + DATA},
         name="a pipe into an output opened to append"),
    case("dd of=small/out bs=100000", stdin=BIG, files={"small/": Dir()}, sandbox=True,
         root_setup="mount -t tmpfs -o size=64k none $ROOT/work/small",
         root_after="cp $ROOT/work/small/out $ROOT/work/got",
         err="error while write output\n", status=1, expect={"got": BIG[:65536]},
         name="a pipe into a file system that fills"),
    # The output 10 bytes ahead in the input's own file: the block is read
    # whole before it is written, then the 10 bytes it added past the old
    # end are read as a short block.
    case(["sh", "-c", "exec 1<> f; printf 0123456789; dd bs=200000 < f"], files={"f": BIG},
         expect={"f": b"0123456789" * 2 + BIG[10:] + BIG[-10:]}, name="a copy within one file"),
    case("dd if=in of=small/out bs=100000", files={"in": BIG, "small/": Dir()}, sandbox=True,
         root_setup="mount -t tmpfs -o size=64k none $ROOT/work/small",
         root_after="cp $ROOT/work/small/out $ROOT/work/got",
         err="error while write output\n", status=1, expect={"got": BIG[:65536]},
         name="a file system that fills inside a block"),
    # messages that end the run with status 0
    case("dd bs=1k", stdin="x", err="unknown or too large block: 1k\n"),
    case("dd count=5x", stdin="x", err="unknown or too large block: 5x\n"),
    case("dd bogus", stdin="x", err="unknown operation: bogus\n"),
    case("dd of=out bogus", stdin="x", err="unknown operation: bogus\n", expect={"out": b""},
         name="the output is created before a bad operand"),
    case("dd if=nope of=out", err="can't open: input\n", expect={"out": MISSING}),
    case("dd if=d", files={"d/": Dir()}, err="error while read input\n", name="input that cannot be read"),
    # failures that fail the run
    case("dd of=d/x", stdin="x", err="can't open: output\n", status=1),
    case("dd of=/dev/full", stdin="x" * 100, err="error while write output\n", status=1,
         name="a failed write of the last short block"),
    case("dd of=/dev/full", stdin="x" * 1024, err="error while write output\n", status=1,
         name="a failed write of a full block"),
    case("dd obs=0", stdin="x", err="zero block size: obs\n", status=1),
    case("dd bs=", stdin="x", err="zero block size: ibs\n", status=1),
    case("dd ibs=abc", stdin="x", err="zero block size: ibs\n", status=1),
    case("dd bs=1000000000000000", stdin="x", err="can't map: input buffer\n", status=1,
         name="a block buffer that cannot be mapped"),
    case("dd ibs=1 obs=18446744073709551615", stdin="x", err="can't map: output buffer\n", status=1,
         name="a block size that cannot be raised to whole pages"),
    # A seek or skip beyond what a file offset holds moves and writes nothing.
    case("dd of=out seek=18446744073709551615", stdin="new", files={"out": OLD},
         err="offset too large: seek\n", status=1, expect={"out": OLD},
         name="a seek whose byte offset overflows"),
    case("dd of=out bs=2 seek=4611686018427387904", stdin="new", files={"out": OLD},
         err="offset too large: seek\n", status=1, expect={"out": OLD},
         name="a seek beyond the largest file offset"),
    case("dd if=in bs=1000 skip=18446744073709551615", files={"in": DATA},
         err="offset too large: skip\n", status=1, name="a skip whose byte offset overflows"),
    case("dd bs=1000 skip=18446744073709551615", stdin=DATA,
         err="offset too large: skip\n", status=1, name="also on a pipe"),
    case("dd if=in of=out bs=1 seek=1 skip=9223372036854775808", files={"in": DATA, "out": OLD},
         err="offset too large: skip\n", status=1, expect={"out": OLD},
         name="the skip is checked before the output moves"),
    # ext4 refuses this offset (the seek fails), tmpfs takes it (the write fails).
    case("dd of=out bs=1 seek=9223372036854775807", stdin="new", files={"out": OLD},
         err=re.compile("offset too large: seek\n|error while write output\n"), status=1,
         expect={"out": OLD}, name="a seek that the file refuses is not done by reading"),
    case("dd bs=1000000000000000 skip=1", stdin="x", err="can't map: seek/skip buffer\n", status=1,
         name="a skip buffer that cannot be mapped"),
]
run(cases)
