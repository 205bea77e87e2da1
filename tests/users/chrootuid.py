from harness import Dir, File, case, run, system_shell
from root_calls import refused_without_call, root_calls


# A second root inside the fixture root, with the tools (and the libraries,
# for a dynamically linked build) bound into it.
JAIL = """
j=$ROOT/work/jail
mkdir $j/bin $j/proc && mount --bind $ROOT/bin $j/bin && mount --rbind $ROOT/proc $j/proc
for d in lib lib64 usr/lib usr/lib64; do
  if [ -L $ROOT/$d ]; then mkdir -p $(dirname $j/$d); cp -a $ROOT/$d $j/$d
  elif [ -d $ROOT/$d ]; then mkdir -p $j/$d; mount --rbind $ROOT/$d $j/$d; fi
done
"""


def s(args, **kw):
    return case(args, sandbox=True, **kw)


run([
    # the user database knows the built-in names
    s("chrootuid / shell", err="usage: chrootuid /path uid program\n", status=0),
    s("chrootuid / nosuchuser /bin/id -u", err='invalid uid "nosuchuser"!\n', status=1),
    s("chrootuid / 2000 /bin/id -u", err='invalid uid "2000"!\n', status=1),
    *root_calls(
        s("chrootuid / shell /bin/id -u", out="2000\n"),
        s("chrootuid / u0_a7 /bin/id -g", out="10007\n"),
        s("chrootuid / u0_a7 /bin/id -G", out="\n", groups=[3003], name="chrootuid clears the groups"),
        s("chrootuid / u10_system /bin/whoami", out="u10_system\n"),
        s("chrootuid /work/jail radio whoami", out="radio\n", files={"jail/": Dir()},
          root_setup=JAIL),
        s("chrootuid /work/none shell /bin/id", err='chroot "/work/none" failed!\n', status=1),
        s("chrootuid /work/jail shell /s a", out="2000\n/s a\n",
          files={"jail/s": File('id -u; echo "$0" "$@"\n', 0o755)}, root_setup=JAIL + system_shell("$j"),
          name="chrootuid runs a script without #! in the system shell"),
        s("chrootuid /work/f shell /bin/id", files={"f": "x"}, err='chroot "/work/f" failed!\n', status=1),
        s("chrootuid / shell /bin/nosuch", err='execvp "/bin/nosuch" failed!\n', status=1)),
    # Another user: the root can't change, and the call is not made.
    s("chrootuid / shell /bin/id", uid=2000, err='chroot "/" failed!\n', status=1),
    s("chrootuid /work/none shell /bin/id", uid=2000, err='chroot "/work/none" failed!\n', status=1),
    s("chrootuid / nosuchuser /bin/id", uid=2000, err='invalid uid "nosuchuser"!\n', status=1,
      name="another user: the user is looked up before the root changes"),
    *refused_without_call("chrootuid / shell /bin/true", ["chroot"], err='chroot "/" failed!\n', status=1),
])
