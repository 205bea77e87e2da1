from harness import HOST_SHELL_SETUP, File, case, run, system_shell, without_capability
from root_calls import refused_without_call, root_calls


def new_root(bin_at="bin"):
    """Shell text that gives the new root nr the tool directory (as /bin
    unless told otherwise), /proc (the sanitizers read their options there)
    and the library folders of the fixture root."""
    return (
        "mkdir -p $ROOT/work/nr/{b} $ROOT/work/nr/proc\n"
        "mount --bind $ROOT/bin $ROOT/work/nr/{b}\n"
        "mount --rbind $ROOT/proc $ROOT/work/nr/proc\n"
        "for d in lib lib64 usr/lib usr/lib64; do\n"
        "  if [ -L $ROOT/$d ]; then mkdir -p $(dirname $ROOT/work/nr/$d);"
        " ln -s \"$(readlink $ROOT/$d)\" $ROOT/work/nr/$d\n"
        "  elif [ -d $ROOT/$d ]; then mkdir -p $ROOT/work/nr/$d;"
        " mount --rbind $ROOT/$d $ROOT/work/nr/$d; fi\n"
        "done\n").format(b=bin_at)


NEW_ROOT = new_root()
# The mounts of a new root take a while on a busy machine.
SETUP_TIME = 90
# The host's setpriv inside the fixture root, by its full path.
SETPRIV = HOST_SHELL_SETUP + "\n" + NEW_ROOT


def setpriv(drop, args, **kw):
    """chroot with the named capability dropped from the bounding set."""
    return case(without_capability(drop, ["/bin/chroot"] + args, setpriv="/usr/bin/setpriv"),
                sandbox=True, files={"nr/marker": ""},
                root_setup=SETPRIV, timeout=SETUP_TIME, **kw)


def chroot(args, out="", err="", status=0, files=None, root_setup=NEW_ROOT, **kw):
    files = dict(files or {})
    files.setdefault("nr/marker", "here\n")
    return case(["chroot"] + args, out=out, err=err, status=status, files=files,
                root_setup=root_setup, sandbox=True, timeout=SETUP_TIME, **kw)


def fails(args, text, **kw):
    return chroot(args, err=text + "\n", status=1, **kw)


cases = [
    fails([], "invalid pointer", name="chroot without a directory"),
    # Another user: the root can't change, and the call is not made.
    fails(["nr", "pwd"], "permission denied", uid=1000, name="chroot as another user"),
    fails(["missing", "true"], "permission denied", uid=1000, name="another user is refused before any look"),
    *refused_without_call("chroot / true", ["chroot"], err="permission denied\n", status=1),
]
cases += root_calls(
    chroot(["nr", "pwd"], out="/\n", name="the command starts in the new root"),
    chroot(["nr", "test", "-f", "/marker"], name="the new root's files are at /"),
    chroot(["nr", "test", "-e", "/work"], status=1, name="the old root is out of reach"),
    chroot(["/work/nr", "printenv", "PATH"], out="/bin\n", name="the environment is kept"),
    chroot(["nr", "/bin/test", "x", "=", "y"], status=1, name="the command's status is chroot's"),
    fails(["nr", "nosuch"], "file not found"),
    fails(["nr"], "file not found", name="chroot without a command"),
    fails(["f"], "not a directory", files={"f": ""}, name="the directory is tried first"),
    fails(["f", "true"], "not a directory", files={"f": ""}),
    fails(["missing", "true"], "file not found"),
    fails(["nr/marker/x", "true"], "not a directory"),
    fails(["nr", "/marker"], "directory search permissions denied",
          name="a command that is not executable"),
    fails(["nr", "/marker/x"], "not a directory"),
    chroot(["nr", "/s", "a"], out="/s a\n", files={"nr/s": File('echo "$0" "$@"\n', 0o755)},
           root_setup=NEW_ROOT + system_shell("$ROOT/work/nr"),
           name="a script without #! runs in the new root's system shell"),
    fails(["nr", "/s"], "unknown error", files={"nr/s": File("echo x\n", 0o755)},
          root_setup=NEW_ROOT + system_shell(), name="the old root's system shell is out of reach"),
    setpriv("sys_chroot", ["nr", "pwd"], status=1, err="permission denied\n",
            name="chroot without the capability to change the root"),
    setpriv("sys_nice", ["nr", "pwd"], out="/\n",
            name="the capability drop removes only what it names"),
    chroot(["nr", "pwd"], out="/\n", env={"PATH": None}, root_setup=new_root("system/bin"),
           name="without PATH the command is searched in the system directories"),
    fails(["nr", "pwd"], "file not found", env={"PATH": None},
          name="without PATH /bin is not searched"),
)
run(cases)
