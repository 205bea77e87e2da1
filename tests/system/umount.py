from harness import HOST_SHELL_SETUP, Dir, Link, case, run
from root_calls import refused_without_call, root_calls

USAGE = "usage: umount [-fd] /mountpoint [...]"
MOUNT_M = "mount -t tmpfs none $ROOT/work/m"
NOT_MOUNTED = "umount: /work/m: not a mount point\n"


def u(args, mounted=True, **kw):
    return case(args, files={"m/": Dir()}, sandbox=True, root_setup=MOUNT_M if mounted else None, **kw)


def sh(script, **kw):
    """A shell script in the sandbox, with /work/m mounted; umount is the
    tool under test, the host's tools go by full path."""
    return case(["/usr/bin/sh", "-c", script], files={"m/": Dir()}, sandbox=True,
                root_setup=HOST_SHELL_SETUP + "; " + MOUNT_M, **kw)


FSTYPE = "/usr/bin/stat -f -c %T /work/m"
MOUNTS_ON_M = "{ /usr/bin/grep -c ' /work/m ' /proc/self/mountinfo || :; }"

cases = [
    # Without a mount point no call is made.
    u("umount -x /work/m /work/m", err=USAGE, status=1, name="usage before anything is unmounted"),
    u("umount -fx /work/m", err=USAGE, status=1),
    u("umount --", err=USAGE, status=1),
    u("umount -f"),
    u("umount"),
    # Another user is refused each mount point as the kernel would refuse
    # it, without the call.
    u("umount /work/m", uid=1000, err="umount: /work/m: permission denied (must be root)\n", status=255),
    u("umount /work/missing /work/m", uid=1000, status=255,
      err="umount: /work/missing: permission denied (must be root)\n"
          "umount: /work/m: permission denied (must be root)\n", name="another user is refused every mount point"),
    *refused_without_call("umount -f d", ["umount2"], files={"d/": Dir()}, status=255,
                          err="umount: d: permission denied (must be root)\n"),
]
cases += root_calls(
    # A second umount of the same point proves that the first one worked.
    u("umount /work/m /work/m", err=NOT_MOUNTED, status=255),
    u("umount /work/m", mounted=False, err=NOT_MOUNTED, status=255),
    u("umount /work/missing /work/m /work/m", status=255,
      err="umount: /work/missing: no such file or directory\n" + NOT_MOUNTED,
      name="a failure does not stop the other mount points"),
    u("umount - /work/m /work/m", err=NOT_MOUNTED, status=255, name="a lone - is accepted"),
    u("umount /work/m -f", err="umount: -f: no such file or directory\n", status=255,
      name="after a mount point -f is a mount point"),
    u(["umount", "x" * 5000], err="umount: %s: name too long\n" % ("x" * 5000), status=255),
    case("umount /work/l", files={"l": Link("l")}, sandbox=True,
         err="umount: /work/l: symbolic link loop\n", status=255),
    # A busy mount needs -d (detach): the shell's own directory is on it.
    sh("cd /work/m && umount /work/m; echo $?; %s" % FSTYPE,
       out="255\ntmpfs\n", err="umount: /work/m: file system busy\n"),
    sh("cd /work/m && umount -f /work/m; echo $?", out="255\n", err="umount: /work/m: file system busy\n"),
    sh("cd /work/m && umount -d /work/m; echo $?; %s" % MOUNTS_ON_M, out="0\n0\n"),
    sh("cd /work/m && umount -fd /work/m /work/m; echo $?", out="255\n", err=NOT_MOUNTED),
    sh("cd /work/m && umount -df /work/m /work/m; echo $?", out="255\n", err=NOT_MOUNTED),
    sh("cd /work/m && umount -f -d /work/m /work/m; echo $?", out="255\n", err=NOT_MOUNTED),
)
run(cases)
