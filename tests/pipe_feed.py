"""Feeds a command's standard input through a pipe in chunks, writing each
chunk only after the command has read the one before, so that the command
meets short reads wherever a chunk ends.

In a test file: case(feed([b"ab", b"cd"], ["head", "-c", "4"]), out="abcd").
As a program: pipe_feed.py SECONDS HEX-CHUNK... -- COMMAND [ARG...], where
SECONDS bounds each wait; it exits with the command's status (128 + N when a
signal N ended it).
"""

import fcntl
import os
import struct
import subprocess
import sys
import termios
import time


def feed(chunks, argv):
    """The command line of a case whose standard input comes in chunks."""
    if not all(chunks):
        raise ValueError("empty chunk")
    from harness import scaled  # here: the program itself needs no harness
    return ([sys.executable, os.path.abspath(__file__), "%g" % scaled(10)]
            + [p.hex() for p in chunks] + ["--"] + list(argv))


def _unread(fd):
    got = fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0))
    return struct.unpack("i", got)[0]


def _wait_drained(fd, child, limit):
    # Bounded: a command that stops reading lets the feeder go on.
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and child.poll() is None:
        if _unread(fd) == 0:
            return
        time.sleep(0.001)


def main():
    sep = sys.argv.index("--")
    limit = float(sys.argv[1])
    chunks = [bytes.fromhex(h) for h in sys.argv[2:sep]]
    r, w = os.pipe()
    child = subprocess.Popen(sys.argv[sep + 1:], stdin=r)
    os.close(r)
    try:
        for chunk in chunks:
            os.write(w, chunk)
            _wait_drained(w, child, limit)
    except BrokenPipeError:
        pass
    os.close(w)
    status = child.wait()
    sys.exit(128 - status if status < 0 else status)


if __name__ == "__main__":
    main()
