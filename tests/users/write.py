import os
import struct
import subprocess

from harness import HOST_SHELL_SETUP, case, run


def record(user, line, kind=7):
    """One 400-byte login record: type, pid, line, id, user, host, ..."""
    rec = struct.pack("<hxxi32s4s32s256s", kind, 1234, line.encode(), b"ts", user.encode(), b"")
    return rec + b"\0" * (400 - len(rec))


# The other user, who may have made /tmp/run before anything else did.
AS_OTHER = ["setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"]


def target(records=(), mode=0o620, want=b"", owner=None, utmp_mode=None, planted=None):
    """A terminal to write to ({pts} is its name under /dev), login records
    naming it, and what it must receive: options of a case.  owner: the
    terminal's owner; utmp_mode: the mode of root's login-record file;
    planted: "file" or "fifo", the login-record file made by uid 1000
    instead, in a /tmp/run of theirs."""

    def prepare(paths):
        pts = os.path.relpath(paths["tty"], "/dev")
        if owner is not None:
            os.chown(paths["tty"], owner, owner)
        data = b"".join(record(u, l.replace("{pts}", pts)) for u, l in records)
        run_dir = os.path.join(paths["root"], "tmp/run")
        if planted:
            os.chown(run_dir, 1000, 1000)
            make = "cat > utmp" if planted == "file" else "mkfifo utmp"
            subprocess.run(AS_OTHER + ["sh", "-c", make], cwd=run_dir, input=data, check=True)
            return
        with open(os.path.join(run_dir, "utmp"), "wb") as f:
            f.write(data)
        if utmp_mode is not None:
            os.chmod(os.path.join(run_dir, "utmp"), utmp_mode)

    return dict(tty=[], tty_mode=mode, tty_out=want, prepare=prepare)


def msg(sender, body, tty=b"(no tty)"):
    return b"\nMessage from " + sender + b" on " + tty + b"...\a\a\a\n" + body + b"EOF\n"


def w(args, **kw):
    return case(args, sandbox=True, **kw)


run([
    w("write", out="usage: write user [tty]\n", status=1),
    w("write root {pts}", stdin="hello\n\x01\n", **target(want=msg(b"root", b"hello\n^A\n"))),
    # Nothing the sender types drives the terminal: control bytes and bytes
    # that are not UTF-8 of a printable character are shown as text.
    w("write root {pts}", stdin=b"a\x1b[2Jb\x1b]0;t\x07c\x1b[6n\td\x7f\x9b\xc2\x9b\xc3\xa9\xe6\x97\xa5"
                                b"\xf0\x9f\x98\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff\r\n\xe2\x82",
      **target(want=msg(b"root", b"a^[[2Jb^[]0;t^Gc^[[6n\td^?M-^[M-BM-^[\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"
                                 b"M-@M-/M-mM- M-^@M-tM-^PM-^@M-^@M-^?^M\nM-bM-^B")),
      name="write shows control bytes and broken UTF-8 as text"),
    # From a file, the first read ends inside the character.
    w(["/usr/bin/sh", "-c", "exec /bin/write root {pts} < msg"], root_setup=HOST_SHELL_SETUP,
      files={"msg": "a" * 4094 + "\u20ac\n"}, **target(want=msg(b"root", b"a" * 4094 + "\u20ac\n".encode()))
      , name="write: a character across two reads"),
    w("write root /dev/{pts} extra", stdin="", **target(want=msg(b"root", b""))),
    w("write root", stdin="hi\n", **target([("root", "{pts}")], want=msg(b"root", b"hi\n"))),
    w("write ro", stdin="hi\n", **target([("root", "{pts}")], want=msg(b"root", b"hi\n")),
      name="write matches a prefix of the record's name"),
    w("write root", stdin="x", **target([("root", "nosuchtty"), ("root", "{pts}")],
                                           want=msg(b"root", b"x")),
      name="write takes the first record whose terminal opens"),
    w("write bob", **target([("root", "{pts}")], want=b""),
      err="write: bob is not logged in\n", status=1),
    w("write bob", err="write: bob is not logged in\n", status=1, name="write without login records"),
    w("write shell", uid=2000, stdin="a", **target([("shell", "{pts}")], mode=0o622, owner=2000,
                                                    want=msg(b"shell", b"a"))),
    # The record's user is found in the passwd file first, then among the
    # platform's names.
    w("write u1000", stdin="hi\n", files={"/system/etc/passwd": "u1000:x:1000:1000::/:/bin/sh\n"},
      **target([("u1000", "{pts}")], owner=1000, want=msg(b"root", b"hi\n")),
      name="write finds the record's user in the passwd file"),
    w("write shell", stdin="hi\n", files={"/system/etc/passwd": "shell:x:1000:1000::/:/bin/sh\n"},
      **target([("shell", "{pts}")], owner=1000, want=msg(b"root", b"hi\n")),
      name="the passwd file's line for a name comes before the platform's"),
    w("write alice", stdin="hi\n", files={"/system/etc/passwd": "alice:x:1000:1000::/:/bin/sh\n"},
      **target([("alice", "{pts}")], owner=2000, want=b""), err="write: alice has messages disabled\n", status=1,
      name="a passwd user's record on another user's terminal is skipped"),
    w("write root", uid=2000, **target([("root", "{pts}")], mode=0o600, want=b""),
      err="write: root has messages disabled\n", status=1),
    w("write root {pts}", uid=2000, **target(mode=0o600, want=b""),
      err="write: root has messages disabled on /dev/{pts}\n", status=1),
    # forged records: never anything but a terminal under /dev
    w("write root", files={"/work/victim": "keep"}, expect={"/work/victim": "keep"},
      **target([("root", "../work/victim"), ("root", "/work/victim"), ("root", "null")], want=b""),
      err="write: root has messages disabled\n", status=1),
    # Login records that anyone could have written are no records.
    *[w("write root", stdin="hi\n", **target([("root", "{pts}")], **place), timeout=10,
        err="write: root is not logged in\n", status=1, name="write ignores login records " + name)
      for name, place in [("of another user", dict(planted="file")),
                          ("that the group may write", dict(utmp_mode=0o664)),
                          ("that others may write", dict(utmp_mode=0o646)),
                          ("in a FIFO of another user", dict(planted="fifo"))]],
    # A record for shell naming uid 1000's own terminal: shell's messages
    # would reach uid 1000.
    w("write shell", stdin="hi\n", **target([("shell", "{pts}")], owner=1000, want=b""),
      err="write: shell has messages disabled\n", status=1,
      name="write skips a record whose terminal is not its user's"),
    w("write root /dev/null", err="write: root has messages disabled on /dev/null\n", status=1),
    w("write root /work/victim", files={"/work/victim": "keep"}, expect={"/work/victim": "keep"},
      err="write: root has messages disabled on /dev//work/victim\n", status=1),
])
