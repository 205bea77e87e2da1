from deep_trees import deep_tree
from file_checks import held_at_open, swapped_mid_walk, swapped_when_held
from harness import HOST_SHELL_SETUP, Dir, File, Link, MISSING, case, run, with_umask


def line(path, text):
    return "mode of %s changed to %s\n" % (path, text)


cases = [
    # No file: nothing to do, nothing said.
    case("chmod"),
    case("chmod 644"),
    # Octal and symbolic expressions.
    case("chmod 644 f", files={"f": File("x", 0o600)}, expect={"f": File("x", 0o644)}),
    case("chmod 755x f", files={"f": File("", 0o600)}, expect={"f": File("", 0o755)}),
    case("chmod 107755 f", files={"f": File("", 0o600)}, expect={"f": File("", 0o7755)}),
    # The umask plays no part.
    case(with_umask("077", "chmod +x f"), files={"f": File("", 0o600)},
         expect={"f": File("", 0o711)}),
    case(with_umask("022", "chmod =w f"), files={"f": File("", 0o600)},
         expect={"f": File("", 0o222)}),
    case("chmod u+x,g-w f", files={"f": File("", 0o664)}, expect={"f": File("", 0o744)}),
    case("chmod a+rwx,go-w f", files={"f": File("", 0)}, expect={"f": File("", 0o755)}),
    case("chmod u+x,u-x f", files={"f": File("", 0o644)}, expect={"f": File("", 0o644)}),
    case("chmod a=r f", files={"f": File("", 0o4777)}, expect={"f": File("", 0o4444)}),
    case("chmod =,u+s f", files={"f": File("", 0o777)}, expect={"f": File("", 0o4000)}),
    case("chmod +t d", files={"d/": Dir(0o755)}, expect={"d": Dir(0o1755)}),
    # A leading '-' with a permission letter is a mode expression.
    case("chmod -x f", files={"f": File("", 0o755)}, expect={"f": File("", 0o644)}),
    case("chmod -w f", files={"f": File("", 0o666)}, expect={"f": File("", 0o444)}),
    case("chmod -Rw d", files={"d/": Dir(0o755)}, err="{+|-|=} expected\n", status=1,
         expect={"d": Dir(0o755)}),
    case("chmod -vx f", files={"f": File("", 0o755)}, err="[rwxst] expected\n", status=1,
         expect={"f": File("", 0o755)}),
    case("chmod u+q f", files={"f": File("", 0o600)}, err="[rwxst] expected\n", status=1),
    case("chmod 600 a -wz c", files={"a": File("", 0o644), "c": File("", 0o644)},
         err="[rwxst] expected\n", status=1, expect={"a": File("", 0o600), "c": File("", 0o644)},
         name="chmod stops at a bad expression after a file"),
    case("chmod 600 a b+", files={"a": File("", 0o644)}, err="chmod: b+: file not found\n",
         status=1, expect={"a": File("", 0o600)}, name="chmod takes one expression"),
    # Options act on the operands after them.
    case("chmod 600 a -v b", files={"a": File("", 0o644), "b": File("", 0o644)},
         err=line("b", "600"), expect={"a": File("", 0o600), "b": File("", 0o600)}),
    case("chmod 600 a -x b", files={"a": File("", 0o755), "b": File("", 0o755)},
         expect={"a": File("", 0o600), "b": File("", 0o644)}),
    # The report line: -c for a change (an octal mode always is one), -v always.
    case("chmod -c 644 f", files={"f": File("", 0o644)}, err=line("f", "644")),
    case("chmod -c u+w f", files={"f": File("", 0o644)}),
    case("chmod -c g+w f", files={"f": File("", 0o644)}, err=line("f", "g+w"),
         expect={"f": File("", 0o664)}),
    case("chmod -v u+w f", files={"f": File("", 0o644)}, err=line("f", "u+w")),
    case("chmod -v -w f", files={"f": File("", 0o644)}, err=line("f", "-w"),
         expect={"f": File("", 0o444)}),
    # Failures: reported, and with -f quiet, but never taken for success.
    case("chmod -c 644 gone", err="chmod: gone: file not found\n" + line("gone", "644"), status=1),
    case("chmod -cf 644 gone", err=line("gone", "644"), status=1),
    case("chmod -f 644 gone f", files={"f": File("", 0o600)}, status=1,
         expect={"f": File("", 0o644)}),
    case("chmod 644 f", sandbox=True, uid=1000, files={"f": File("", 0o600)},
         err="chmod: f: permission denied\n", status=1, expect={"f": File("", 0o600)},
         name="chmod of another user's file"),
    # Trees: a directory before its contents, the operand once more at the end.
    case("chmod -Rv u+x d", files={"d/f": File("", 0o644)},
         err=line("d", "u+x") + line("d/f", "u+x") + line("d", "u+x"),
         expect={"d": Dir(0o755), "d/f": File("", 0o744)}),
    case("chmod -R 700 d", files={"d/sub/f": File("", 0o644), "d/g": File("", 0o666)},
         expect={"d": Dir(0o700), "d/sub": Dir(0o700), "d/sub/f": File("", 0o700),
                 "d/g": File("", 0o700)}),
    case("chmod -R go-rwx d", files={"d/sub/f": File("", 0o644)},
         expect={"d": Dir(0o700), "d/sub": Dir(0o700), "d/sub/f": File("", 0o600)}),
    # Links met inside a tree are not followed: nothing outside changes.
    case("chmod -R 700 d",
         files={"out/g": File("", 0o644), "outf": File("", 0o644), "d/sub/f": File("", 0o644),
                "d/l": Link("../out"), "d/lf": Link("../outf")},
         expect={"d": Dir(0o700), "d/sub/f": File("", 0o700), "out": Dir(0o755),
                 "out/g": File("", 0o644), "outf": File("", 0o644), "d/l": Link("../out")},
         name="chmod -R leaves links in the tree alone"),
    # A folder of one's own closed to its owner: its new mode is given before
    # it is read, when that is what lets it be read; what still can't be is said.
    case("chmod -R u+rwx d", sandbox=True, uid=1000, files={"d/a/f": File("", 0o644)},
         root_setup="chown -R 1000 $ROOT/work/d && chmod 000 $ROOT/work/d/a $ROOT/work/d",
         expect={"d": Dir(0o700), "d/a": Dir(0o700), "d/a/f": File("", 0o744)},
         name="chmod -R opens the folders its change makes readable"),
    case("chmod -R u+x d", sandbox=True, uid=1000, files={"d/a/f": File("", 0o644)},
         root_setup="chown -R 1000 $ROOT/work/d && chmod 000 $ROOT/work/d/a",
         err="chmod: d/a: directory search permissions denied\n", status=1,
         expect={"d/a": Dir(0o100), "d/a/f": File("", 0o644)},
         name="chmod -R says a folder it still can't read"),
    # A folder swapped for a link while the walk is in it: the walk goes on in
    # the folder it entered, and the link's target keeps its mode.
    case(["sh", "-c", swapped_mid_walk("chmod -R 700 d")],
         files={"d/sub/f": File("", 0o644), "out/f": File("", 0o644)},
         setup="chmod 755 . && chown -R 1000 d",
         expect={"d/old/f": File("", 0o700), "d/sub": Link("../out"), "out": Dir(0o755),
                 "out/f": File("", 0o644)},
         timeout=60, name="chmod -R keeps to the tree when a folder is swapped for a link"),
    # ... or between the walk's look at it and its open: said, and kept off.
    case(held_at_open(["/bin/chmod", "-R", "700", "t"], "sub"),
         files={"t/sub/x": File("", 0o644), "out/": Dir(0o755)}, sandbox=True,
         root_setup=HOST_SHELL_SETUP + " && chown -R 1000:1000 $ROOT/work/t\n"
         + swapped_when_held("t", "mv sub old && ln -s ../out sub", held='"sub", O_RDONLY'),
         err="chmod: t/sub: changed while being changed\n", status=1,
         expect={"t": Dir(0o700), "t/sub": Link("../out"), "t/old": Dir(0o755), "t/old/x": File("", 0o644),
                 "out": Dir(0o755)},
         timeout=60, name="chmod -R says a folder swapped for a link before it is opened"),
    case(["sh", "-c", "ulimit -n 12 && exec chmod -R 700 t"], setup=deep_tree(60),
         expect={"t": Dir(0o700), "t" + "/d" * 60: Dir(0o700), "t" + "/d" * 60 + "/f": File("", 0o700)},
         name="chmod -R of a tree 60 levels deep under a limit of 12 descriptors"),
    case("chmod -Rv 700 d", files={"d/loop": Link(".")},
         err=line("d", "700") + line("d/loop", "700") + line("d", "700"),
         expect={"d": Dir(0o700), "d/loop": Link(".")}, name="chmod -R through a link cycle"),
    # A link operand: the change reaches its target, computed from the target's mode.
    case("chmod u+x l", files={"f": File("", 0o644), "l": Link("f")},
         expect={"f": File("", 0o744), "l": Link("f")}),
    case("chmod go-r l", files={"f": File("", 0o644), "l": Link("f")},
         expect={"f": File("", 0o600)}),
    case("chmod -R 700 l", files={"d/f": File("", 0o644), "l": Link("d")},
         expect={"d": Dir(0o700), "d/f": File("", 0o700), "l": Link("d")}),
    case("chmod 644 l", files={"l": Link("gone")}, err="chmod: l: file not found\n", status=1,
         expect={"gone": MISSING}),
    case("chmod -R 644 l", files={"l": Link("gone")}, err="chmod: l: file not found\n", status=1,
         expect={"gone": MISSING}),
    case("chmod 644 l", files={"l": Link("l")}, err="chmod: l: too many symbolic links\n", status=1),
]
run(cases)
