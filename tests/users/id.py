from harness import Dir, Fifo, case, run

PASSWD = ("root:x:0:0:root:/root:/bin/sh\n"
          "shell:x:2000:2000::/:/bin/sh\n"
          "bad:x:3000:3000:only six:/\n"
          "app:x:10005:3003:app:/data:/bin/sh\r\n"
          "shell:x:2001:2001::/:/bin/sh\n")
GROUP = ("root:x:0:\n"
         "shell:x:2000:\n"
         "inet:x:3003:app\n")
FIX = {"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP}


def c(args, **kw):
    kw.setdefault("files", FIX)
    return case(args, sandbox=True, **kw)


run([
    c("id", out="uid=0(root) gid=0(root) groups=7(?) 2000(shell) 3003(inet)\n", groups=[2000, 3003, 7]),
    c("id", out="uid=0(root) gid=0(root)\n", groups=[]),
    c("id", out="uid=2000(shell) gid=2000(shell)\n", uid=2000),
    c("id", out="uid=10005(app) gid=3003(inet)\n", uid=10005, gid=3003),
    c("id", out="uid=2000(shell) gid=5000(?)\n", uid=2000, gid=5000),
    c("id -G", out="7 2000 3003\n", groups=[2000, 3003, 7]),
    # more groups than a fixed table of 128 would hold
    c("id -G", out=" ".join(str(g) for g in range(1, 201)) + "\n", groups=list(range(1, 201))),
    c("id -G", out="\n", groups=[]),
    c("id -u", out="2000\n", uid=2000),
    case(["sh", "-c", "exec id -u >/dev/full"], err="id: write error: no space left on device/quota exceeded\n", status=1),
    c("id -g", out="3003\n", uid=2000, gid=3003),
    c("id -gu", out="2000\n", uid=2000, gid=3003),
    c("id -x", out="uid=2000(shell) gid=2000(shell)\n", uid=2000),
    # a user operand: its ids, no groups part; the first of two lines wins
    c("id shell", out="uid=2000(shell) gid=2000(shell)\n"),
    c("id shell -u ignored", out="uid=2000(shell) gid=2000(shell)\n"),
    c("id -u shell", out="2000\n"),
    c("id -G shell", out="5\n", groups=[5]),
    c("id app", out="uid=10005(app) gid=3003(inet)\n"),
    # lines of another field count are skipped
    c("id bad", err="id: no such user\n", status=1),
    c("id 0", err="id: no such user\n", status=1),
    c("id", err="getpwuid failed\n", status=1, uid=4000),
    c("id", files={}, err="getpwuid failed\n", status=1),
    c("id root", files={"/system/etc/passwd": PASSWD},
      out="uid=0(root) gid=0(?)\n"),
    c("id -- -u", out="0\n", name="id -- does not end the options"),
    # Only a regular file is read: a FIFO there never holds id (the bound
    # is the row's limit, well past the moment id ends).
    c("id", files={"/system/etc/passwd": Fifo(), "/system/etc/group": GROUP}, timeout=5,
      err="getpwuid failed\n", status=1, name="a FIFO for the passwd file has no entries"),
    c("id", files={"/system/etc/passwd": PASSWD, "/system/etc/group": Fifo()}, groups=[], timeout=5,
      out="uid=0(root) gid=0(?)\n", name="a FIFO for the group file has no entries"),
    c("id root", files={"/system/etc/passwd": Dir()}, err="id: no such user\n", status=1,
      name="a folder for the passwd file has no entries"),
])
