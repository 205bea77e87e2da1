import binascii

from harness import Dir, File, case, run
from pipe_feed import feed

USAGE = "usage: uuencode [file] decode_pathname\n"
PATTERN = bytes((i * 37 + 11) % 256 for i in range(1000))


def text(data, name, mode="644"):
    """The begin/end text of data, line by line (45 bytes a line)."""
    lines = b"".join(binascii.b2a_uu(data[i:i + 45], backtick=True) for i in range(0, len(data), 45))
    return b"begin " + mode.encode() + b" " + name.encode() + b"\n" + lines + b"`\nend\n"


def from_stdin(data, umask="022", **kw):
    return case(["sh", "-c", "umask %s; exec uuencode out.bin" % umask], stdin=data, **kw)


cases = [
    from_stdin(b"", out="begin 644 out.bin\n`\nend\n", name="empty input"),
    from_stdin(b"", umask="0", out="begin 664 out.bin\n`\nend\n", name="mode without a file, umask 0"),
    from_stdin(b"", umask="077", out="begin 600 out.bin\n`\nend\n", name="mode without a file, umask 077"),
    from_stdin(b"", umask="0333", out="begin 444 out.bin\n`\nend\n", name="mode without a file, umask 0333"),
    from_stdin(b"\0", out="begin 644 out.bin\n!````\n`\nend\n", name="one zero byte"),
    from_stdin(b"x" * 45, out=text(b"x" * 45, "out.bin"), name="45 bytes: one full line"),
    from_stdin(b"x" * 46, out=text(b"x" * 46, "out.bin"), name="46 bytes"),
    from_stdin(b"ab", out=text(b"ab", "out.bin"), name="two bytes left over"),
    from_stdin(b"abc", out=text(b"abc", "out.bin"), name="one group"),
    from_stdin(b"y" * 90, out=text(b"y" * 90, "out.bin"), name="two full lines"),
    from_stdin(PATTERN, out=text(PATTERN, "out.bin"), name="every byte value"),
    case("uuencode data name", files={"data": File(PATTERN, 0o600)}, out=text(PATTERN, "name", "600")),
    case("uuencode data name", files={"data": File(b"q", 0o000)}, out=text(b"q", "name", "000")),
    case("uuencode data name", files={"data": File(b"q", 0o044)}, out=text(b"q", "name", "044")),
    case("uuencode data /some/path", files={"data": File(b"q", 0o755)}, out=text(b"q", "/some/path", "755")),
    case(feed([b"ab", b"cdefg", b"h"], ["sh", "-c", "umask 022; exec uuencode n"]),
         out=text(b"abcdefgh", "n"), name="input in short pieces"),
    # errors
    case("uuencode nope name", err="error: file nope doesn't exist.\n", status=1),
    case("uuencode - name", err="error: file - doesn't exist.\n", status=1),
    case("uuencode", err=USAGE, status=1),
    case("uuencode a b c", err=USAGE, status=1),
    case("uuencode d name", files={"d/": Dir(0o755)}, out="begin 755 name\n",
         err="error: can't read d.\n", status=1, name="input that cannot be read"),
    case(["sh", "-c", "uuencode data name > /dev/full"], files={"data": PATTERN},
         err="error: can't write the encoded text.\n", status=1, name="output that cannot be written"),
    # what GNU sharutils' uudecode makes of our text
    case(["sh", "-c", "uuencode data x | /usr/bin/uudecode -o copy"], files={"data": PATTERN},
         expect={"copy": PATTERN}, name="decodes with sharutils"),
    case(["sh", "-c", "uuencode data x | /usr/bin/uudecode -o copy"], files={"data": b""},
         expect={"copy": b""}, name="empty file decodes with sharutils"),
    case(["sh", "-c", "umask 0; uuencode data x | /usr/bin/uudecode"], files={"data": File(b"z" * 46, 0o750)},
         expect={"x": File(b"z" * 46, 0o750)}, name="name and mode through sharutils"),
]
run(cases)
