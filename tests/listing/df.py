from harness import Dir, case, run

HEADER = "Filesystem           1k-blocks      Used Available Use% Mounted on\n"


def row(name, blocks, used, avail, percent, mount_point):
    """One line as df lays it out: the name in 20 columns, the figures
    right-aligned under the header."""
    return "%-20s%10d %9d %9d %3d%% %s\n" % (name, blocks, used, avail, percent, mount_point)


# Real mount points under the fixture root, tmpfs of known sizes (4 KiB pages):
# m1 256 blocks with 25 in use, m2 64 with 16, m3 64 empty, m4 100 with 75,
# "with blank" 256 empty, huge 20 TiB, p a proc file system without blocks.
MOUNTS = " && ".join([
    "cd $ROOT/work",
    "mount -t tmpfs -o size=1m none m1 && fallocate -l 100k m1/f",
    "mount -t tmpfs -o size=256k none m2 && fallocate -l 64k m2/f",
    "mount -t tmpfs -o size=256k none m3",
    "mount -t tmpfs -o size=400k none m4 && fallocate -l 300k m4/f",
    "mount -t tmpfs -o size=1m none 'with blank'",
    "mount -t tmpfs -o size=20t none huge",
    "mount -t proc proc p",
])
POINTS = {d + "/": Dir() for d in ("m1", "m2", "m3", "m4", "with blank", "huge", "p")}
M1 = row("tmpfs1", 1024, 100, 924, 10, "/work/m1")


def df(args, proc, out, err="", status=0, name=None):
    # A busy machine slows the namespace set-up far more than the tool.
    return case(args, out=out, err=err, status=status, files=POINTS, sandbox=True, name=name,
                root_setup=MOUNTS, proc=None if proc is None else {"mounts": proc}, timeout=120)


LIST = ("tmpfs1 /work/m1 tmpfs rw 0 0\n"
        "tmpfs2 /work/m2 tmpfs rw 0 0\n"
        "proc /work/p proc rw 0 0\n"
        "tmpfs3 /work/m3 tmpfs rw 0 0\n"
        "gone /work/nothere tmpfs rw 0 0\n"
        "tmpfs4 /work/m4 tmpfs rw 0 0\n"
        "blank /work/with\\040blank tmpfs rw 0 0\n")
FILLER = "".join("filler%03d /work/not/mounted/here/%03d tmpfs rw,relatime 0 0\n" % (i, i)
                 for i in range(100))

cases = [
    df("df", LIST, HEADER + M1 + row("tmpfs2", 256, 64, 192, 25, "/work/m2")
       + row("tmpfs3", 256, 0, 256, 0, "/work/m3") + row("tmpfs4", 400, 300, 100, 75, "/work/m4")
       + row("blank", 1024, 0, 1024, 0, "/work/with blank"),
       name="df lists the file systems with blocks in the order of the list"),
    df("df /work/m2", None, HEADER + row("-", 256, 64, 192, 25, "/work/m2")),
    df("df /work/m2/ /work/m1", None, HEADER + row("-", 256, 64, 192, 25, "/work/m2/"),
       name="df with two operands lists only the first, as typed"),
    df("df /work/m2/f", None, HEADER + row("-", 256, 64, 192, 25, "/work/m2/f")),
    df("df /work/p", None, HEADER, name="df of a file system without blocks"),
    df("df /work/nope", None, HEADER, err="df: /work/nope: file not found\n", status=1),
    df("df /work/huge", None, HEADER + "-                   21474836480         0 21474836480   0% /work/huge\n",
       name="figures wider than their column push the line"),
    df("df", "a234567890123456789 /work/m1 tmpfs rw 0 0\na2345678901234567890 /work/m1 tmpfs rw 0 0\n",
       HEADER + "a234567890123456789       1024       100       924  10% /work/m1\n"
       + "a2345678901234567890\n                          1024       100       924  10% /work/m1\n",
       name="a name of 20 characters or more puts the figures on a line of their own"),
    df("df", FILLER + "tmpfs1 /work/m1 tmpfs rw 0 0\n", HEADER + M1,
       name="df reads a mount list of more than 4096 bytes to its end"),
    df("df", "tmpfs1 /work/m1", HEADER + M1, name="a record cut off at the end of the list"),
    df("df", "\nonly-a-device\ntmpfs1 /work/m1 tmpfs rw 0 0\n", HEADER + M1,
       name="a record without a mount point gets no line"),
    df("df", "", HEADER, name="an empty mount list"),
    case("df", proc={}, out=HEADER, err="df: /proc/mounts: file not found\n", status=1, sandbox=True,
         name="a mount list that can't be read"),
    case(["sh", "-c", "exec df . > /dev/full"], err="df: write error: no space left on device/quota exceeded\n",
         status=1, name="output that can't be written ends with status 1"),
]
run(cases)
