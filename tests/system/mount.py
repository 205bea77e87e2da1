from harness import HOST_SHELL_SETUP, OWN_PROC_SELF, Dir, Link, case, run
from root_calls import refused_without_call, root_calls

BANNER = "qor-mount 0.1\nman 8 mount\n"
MOUNTS = ("rootfs / rootfs rw 0 0\n"
          "/dev/block/sda /system ext4 ro,seclabel 0 0\n"
          "tmpfs /dev tmpfs rw,nosuid,mode=755 0 0\n")
FSTAB = ("# device mount point type options flags\n"
         "first /work/m tmpfs size=2m wait\n"
         "second /work/n ramfs defaults wait\n")


def m(args, files=None, **kw):
    fx = {"m/": Dir(), "n/": Dir()}
    fx.update(files or {})
    return case(args, files=fx, sandbox=True, **kw)


def sh(script, files=None, root_setup=None, **kw):
    """A shell script run in the sandbox; mount and umount are the tools
    under test, the host's tools go by full path."""
    setup = HOST_SHELL_SETUP + ("; " + OWN_PROC_SELF if kw.get("proc") is not None else "")
    setup += "; " + root_setup if root_setup else ""
    return m(["/usr/bin/sh", "-c", script], files=files, root_setup=setup, **kw)


CAT = "/usr/bin/cat /proc/mounts"
FSTYPE = "/usr/bin/stat -f -c %T"
VFS = "/usr/bin/findmnt -n -o VFS-OPTIONS"


def count(point):
    """Prints how many mounts stand on the mount point."""
    return "{ /usr/bin/grep -c ' %s ' /proc/self/mountinfo || :; }" % point


COUNT_M = count("/work/m")
UNREADABLE = "mount: can't read line %d of /system/etc/fstab\n"
TMPFS_ON_M = "mount -t tmpfs none $ROOT/work/m && echo x > $ROOT/work/m/f"
LONG = "x" * 100

cases = [
    # The listing.
    m("mount", proc={"mounts": MOUNTS},
      out="rootfs on / type rootfs (rw)\n/dev/block/sda on /system type ext4 (ro,seclabel)\n"
          "tmpfs on /dev type tmpfs (rw,nosuid,mode=755)\n"),
    m("mount -t ext4", proc={"mounts": MOUNTS}, out="/dev/block/sda on /system type ext4 (ro,seclabel)\n"),
    m("mount -n -r -o rw -t tmpfs", proc={"mounts": MOUNTS},
      out="tmpfs on /dev type tmpfs (rw,nosuid,mode=755)\n", name="mount options do not change the listing"),
    m("mount -t vfat", proc={"mounts": MOUNTS}),
    m("mount", proc={}, name="no /proc/mounts: an empty listing"),
    m("mount", proc={"mounts": ""}),
    m("mount", proc={"mounts": "# a comment\n\n #x y z w 0 0\na  b c d 0 0\nthree fields only\n"
                               "four fields, no blank\n"},
      out=" on #x type y (z)\na on  type b (c)\n",
      name="comments, empty fields and lines of fewer than four fields"),
    m("mount", proc={"mounts": "d1 /m1 t1 o1 " + "z" * 87 + "d2 /m2 t2 o2 0 0\n"},
      out="d1 on /m1 type t1 (o1)\nd2 on /m2 type t2 (o2)\n",
      name="a line longer than 100 bytes goes on as the next line"),
    m("mount", proc={"mounts": "a b c d 0 0\ne f g h 0 0"},
      out="a on b type c (d)\ne on f type g (h)\n", name="a last line without a newline"),
    sh("mount >/dev/full", proc={"mounts": MOUNTS}, status=1,
       err="mount: write error: no space left on device/quota exceeded\n", name="a listing that can't be written fails"),
    m("mount -t ramfs", root_setup="mount -t ramfs none $ROOT/work/m",
      out="none on /work/m type ramfs (rw,relatime)\n", name="the kernel's own mount table"),
    # Mounting: the record line, the flags, the data string.
    *root_calls(sh("mount -t tmpfs -o size=1m none /work/m && %s && %s /work/m && /usr/bin/stat -f -c %%b /work/m"
       % (CAT, FSTYPE), proc={"mounts": MOUNTS},
       out=MOUNTS + "none /work/m tmpfs rw,size=1m 0 0\ntmpfs\n256\n",
       name="a tmpfs mount with a data string and its record line"),
    sh("mount -o ro,nosuid -t tmpfs none /work/m && %s && %s /work/m" % (CAT, VFS), proc={"mounts": ""},
       out="none /work/m tmpfs ro, 0 0\nro,nosuid,relatime\n"),
    sh("mount -o noatime,atime,nodev,defaults,, -t ramfs none /work/m && %s && %s /work/m" % (CAT, VFS),
       proc={"mounts": ""}, out="none /work/m ramfs rw, 0 0\nrw,nodev,relatime\n",
       name="atime after noatime, defaults and empty words"),
    sh("mount -r -t ramfs none /work/m && %s" % CAT, proc={"mounts": ""}, out="none /work/m ramfs ro, 0 0\n"),
    sh("mount -r -w -t ramfs none /work/m && %s" % CAT, proc={"mounts": ""}, out="none /work/m ramfs rw, 0 0\n"),
    sh("mount -o size=1m,mode=700 -o ro -t tmpfs none /work/m && %s" % CAT, proc={"mounts": ""},
       out="none /work/m tmpfs ro,size=1m,mode=700 0 0\n",
       name="a later -o of known words keeps the data string"),
    sh("mount -o size=1m -o mode=700 -t tmpfs none /work/m && %s && /usr/bin/stat -c %%a /work/m" % CAT,
       proc={"mounts": ""}, out="none /work/m tmpfs rw,mode=700 0 0\n700\n",
       name="a later -o with an unknown word starts the data string anew"),
    sh("mount -o %s,ro -t tmpfs none /work/m && %s" % (LONG, CAT), proc={"mounts": ""},
       out="none /work/m tmpfs rw, 0 0\n", name="a word that does not fit ends the option words"),
    sh("mount -t ramfs none /work/x /work/m && %s" % CAT, proc={"mounts": ""},
       out="none /work/m ramfs rw, 0 0\n", name="the last operand is the mount point"),
    sh("mount -n -t ramfs none /work/m && %s && %s /work/m" % (CAT, FSTYPE), proc={"mounts": MOUNTS},
       out=MOUNTS + "ramfs\n", name="-n: no record line"),
    sh("mount -t ramfs none /work/m; echo $?; %s; %s /work/m" % (COUNT_M, FSTYPE), proc={},
       out="0\n1\nramfs\n", name="a mount stands when its record line can't be written"),
    # The type auto.
    sh("mount -t auto none /work/m && %s && %s /work/m" % (CAT, FSTYPE),
       proc={"mounts": "", "filesystems": "nodev\tbogus\n\text4\n#x\n\nnodev\tramfs\nnodev\ttmpfs\n"},
       out="none /work/m ramfs rw, 0 0\nramfs\n", name="auto tries the types in order"),
    sh("mount -t auto none /work/m; echo $?; %s; %s /work/m" % (COUNT_M, FSTYPE),
       proc={"filesystems": "nodev\tramfs\nnodev\ttmpfs\n"}, out="0\n1\nramfs\n",
       name="auto makes one mount also when the record line can't be written"),
    m("mount -t auto none /work/m", proc={"filesystems": "nodev\tbogus1\nnodev\tbogus2\n"},
      err="mounting none failed: No such device\n", status=1)),
    m("mount -t auto none /work/m", proc={}, err="mounting none failed: No such file or directory\n",
      status=1),
    # The error texts are Linux's, whichever C library the tool carries.
    *root_calls(m("mount -t tmpfs none /work/loop", files={"loop": Link("loop")}, proc={}, status=1,
      err="mounting none failed: Too many levels of symbolic links\n"),
    m(["mount", "-t", "tmpfs", "none", "/work/" + "x" * 256], proc={}, status=1,
      err="mounting none failed: File name too long\n", name="a mount point whose name is too long"),
    # Mounts of a mount that stands take no type.
    sh("mount -o bind /work/m /work/n && %s && /usr/bin/cat /work/n/f && %s" % (CAT, count("/work/n")),
       proc={"mounts": ""}, root_setup=TMPFS_ON_M, out="/work/m /work/n none rw, 0 0\nx\n1\n",
       name="a bind mount needs no type"),
    sh("mount -n -o remount,ro none /work/m && %s /work/m" % VFS, proc={"mounts": ""},
       root_setup=TMPFS_ON_M, out="ro,relatime\n", name="a remount needs no type"),
    sh("mount -n -o move /work/m /work/n && %s /work/n && %s; /usr/bin/cat /work/n/f" % (FSTYPE, COUNT_M),
       proc={"mounts": ""}, root_setup=TMPFS_ON_M, out="tmpfs\n0\nx\n", name="a move needs no type"),
    # Already mounted: a note, status 0, no record line.
    sh("mount -t sysfs sysfs /work/m; echo $?; %s" % CAT, proc={"mounts": ""},
       root_setup="mount -t sysfs sysfs $ROOT/work/m", out="0\n", err="sysfs is already mounted\n"),
    # The file-system table.
    sh("mount /work/m && %s && /usr/bin/stat -f -c '%%T %%b' /work/m" % CAT,
       files={"/system/etc/fstab": FSTAB}, proc={"mounts": ""},
       out="first /work/m tmpfs rw,size=2m 0 0\ntmpfs 512\n", name="one operand names a table entry"),
    sh("mount -o mode=700,ro /work/m && %s" % CAT, files={"/system/etc/fstab": FSTAB}, proc={"mounts": ""},
       out="first /work/m tmpfs ro,mode=700,size=2m 0 0\n",
       name="the entry's option words join those of -o"),
    sh("mount -a; echo $?; %s; %s" % (CAT, count("/work/n")),
       files={"/system/etc/fstab": FSTAB}, proc={"mounts": ""},
       out="0\nfirst /work/m tmpfs rw,size=2m 0 0\n0\n", name="-a mounts the first entry only"),
    sh("mount -a -t ramfs && %s" % CAT, files={"/system/etc/fstab": FSTAB}, proc={"mounts": ""},
       out="second /work/n ramfs rw, 0 0\n")),
    m("mount -a -t vfat", files={"/system/etc/fstab": FSTAB}, proc={"mounts": ""}),
    m("mount -a", proc={"mounts": ""}, name="-a without a table"),
    *root_calls(m("mount -t tmpfs /nowhere", files={"/system/etc/fstab": FSTAB},
                  err="mounting /nowhere failed: Bad address\n", status=1,
                  name="an operand that is no table entry")),
    # A table line that can't be read is named, whatever it was meant to say.
    m("mount /work/n", files={"/system/etc/fstab": "second /work/n ramfs defaults\n"},
      err=UNREADABLE % 1, status=1, name="an entry of four fields without a blank after them"),
    m("mount /work/n", files={"/system/etc/fstab": "# x\nthird  /work/n ramfs defaults wait\n" + FSTAB},
      err=UNREADABLE % 2, status=1, name="two blanks between fields"),
    m("mount /work/n", files={"/system/etc/fstab": "x /work/n ramfs mode=700,%s wait\n" % LONG},
      err=UNREADABLE % 1, status=1, name="a line longer than 100 bytes"),
    m("mount -a", files={"/system/etc/fstab": "\n" + FSTAB.replace(" wait", "")}, err=UNREADABLE % 3,
      status=1, name="-a stops at a line before the first entry"),
    *root_calls(sh("mount /work/n && %s" % CAT, proc={"mounts": ""}, files={"/system/etc/fstab": (
        "#" + LONG + "\n  \n\nsecond /work/n ramfs defaults wait\nthird  /work/n\n")},
        out="second /work/n ramfs rw, 0 0\n",
        name="long comments, blank lines and lines after the entry are no trouble")),
    # Another user lists the mounts, and is refused any mount as the kernel
    # would refuse it, without the call.
    m("mount", uid=1000, proc={"mounts": MOUNTS}, out="rootfs on / type rootfs (rw)\n"
      "/dev/block/sda on /system type ext4 (ro,seclabel)\ntmpfs on /dev type tmpfs (rw,nosuid,mode=755)\n",
      name="another user lists the mounts"),
    m("mount -t tmpfs none /work/m", uid=1000, err="mounting none failed: Operation not permitted\n", status=1,
      name="another user's mount is refused"),
    m("mount -t auto none /work/m", uid=1000, proc={"filesystems": "nodev\tramfs\nnodev\ttmpfs\n"},
      err="mounting none failed: Operation not permitted\n", status=1, name="another user's auto mount is refused"),
    m("mount /work/m", uid=1000, files={"/system/etc/fstab": FSTAB},
      err="mounting first failed: Operation not permitted\n", status=1,
      name="another user's mount of a table entry is refused"),
    m("mount -o remount,ro none /work/m", uid=1000, err="mounting none failed: Operation not permitted\n",
      status=1, name="another user's remount is refused"),
    *refused_without_call("mount -t tmpfs none d", ["mount"], files={"d/": Dir()},
                          err="mounting none failed: Operation not permitted\n", status=1),
    # Bad command lines.
    m("mount none /work/m", err="mount: no file-system type given (-t)\n", status=1),
    m("mount -t", err="mount: -t needs an argument\n", status=1),
    m("mount -t tmpfs none /work/m -o", err="mount: -o needs an argument\n", status=1),
    m("mount -x", err=BANNER, status=1),
    m("mount -", err=BANNER, status=1),
    m("mount --help", err=BANNER, status=1),
    m("mount -t tmpfs -v none /work/m", err=BANNER, status=1),
]
run(cases)
