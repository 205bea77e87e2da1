from deep_trees import deep_tree
from file_checks import attrs, held_at_open, swapped_mid_walk, swapped_when_held
from harness import HOST_SHELL_SETUP, Dir, Fifo, File, Link, all_of, case, run

PASSWD = ("root:x:0:0::/:/bin/sh\n"
          "alice:x:1000:100:Alice:/home/alice:/bin/sh\n"
          "bob:x:1001:200::/:/bin/sh\n"
          "carol:x:1002:300:/:/bin/sh\n")  # six fields: never matches
GROUP = ("root:x:0:\n"
         "users:x:100:\n"
         "staff:x:50:alice,bob\n"
         "bobs:x:200:\n")
NAMES = {"/system/etc/passwd": PASSWD, "/system/etc/group": GROUP}


def owners(want):
    """Each path (relative to /work) has the given (uid, gid), read without
    following links."""
    return all_of(*(attrs(path, uid=uid, gid=gid) for path, (uid, gid) in want.items()))


def c(args, files=None, **kw):
    fixture = dict(NAMES)
    fixture.update(files if files is not None else {"f": "data"})
    return case(args, files=fixture, sandbox=True, **kw)


# A tree of user 1000 with a file, a link, a FIFO and a folder.
USERS_TREE = {"d/f": "", "d/l": Link("f"), "d/p": Fifo(), "d/e/g": ""}
USERS_TREE_PATHS = ("d", "d/f", "d/l", "d/p", "d/e", "d/e/g")
TREE_OF_1000 = "chown -hR 1000:1000 $ROOT/work/d"
# The trace line of the walk's open of the folder sub.
SUB_OPENED = '"sub", O_RDONLY'

# f starts as 7:8 wherever a case sets it up so.
OWN_F = "chown 7:8 $ROOT/work/f"

cases = [
    c("chown", check=owners({"f": (0, 0)})),
    c("chown alice", check=owners({"f": (0, 0)})),
    c("chown alice f", root_setup=OWN_F, check=owners({"f": (1000, 100)})),
    c("chown 1001 f", root_setup=OWN_F, check=owners({"f": (1001, 8)}),
      name="a numeric owner leaves the group alone"),
    c("chown 12abc f", root_setup=OWN_F, check=owners({"f": (12, 8)})),
    c("chown alice: f", root_setup=OWN_F, check=owners({"f": (1000, 100)})),
    c("chown 1001: f", root_setup=OWN_F, check=owners({"f": (1001, 200)}),
      name="a numeric owner with a separator takes the login group from the passwd line"),
    c("chown 1500: f", root_setup=OWN_F, err="chown: could not find login group for uid\n",
      status=1, check=owners({"f": (7, 8)})),
    c("chown 1002: f", root_setup=OWN_F, err="chown: could not find login group for uid\n",
      status=1, check=owners({"f": (7, 8)}), name="a passwd line of six fields is skipped"),
    c("chown :staff f", root_setup=OWN_F, check=owners({"f": (7, 50)})),
    c("chown .staff f", root_setup=OWN_F, check=owners({"f": (7, 50)})),
    c("chown alice.staff f", root_setup=OWN_F, check=owners({"f": (1000, 50)})),
    c("chown bob:50 f", root_setup=OWN_F, check=owners({"f": (1001, 50)})),
    c("chown alice.staff:x f", root_setup=OWN_F, err="chown: group not found\n", status=1,
      check=owners({"f": (7, 8)}), name="the first '.' is the separator"),
    c("chown : f", root_setup=OWN_F, err="chown: must specify user or owner\n", status=1,
      check=owners({"f": (7, 8)})),
    c("chown dave f", root_setup=OWN_F, err="chown: user not found\n", status=1,
      check=owners({"f": (7, 8)})),
    c("chgrp nogroup f", root_setup=OWN_F, err="chgrp: group not found\n", status=1),
    case("chown alice f", files={"f": "data", "/system/etc/passwd": Fifo()}, sandbox=True, root_setup=OWN_F,
         timeout=5, err="chown: user not found\n", status=1, check=owners({"f": (7, 8)}),
         name="a FIFO for the passwd file has no names"),
    c("chgrp staff f", root_setup=OWN_F, check=owners({"f": (7, 50)})),
    c("chgrp 200 f", root_setup=OWN_F, check=owners({"f": (7, 200)})),
    case("chgrp staff f", files={"f": "data", "/system/etc/passwd": PASSWD}, sandbox=True,
         err="chgrp: group not found\n", status=1, name="no group file: names fail"),
    case("chgrp 200 f", files={"f": "data"}, sandbox=True, root_setup=OWN_F,
         check=owners({"f": (7, 200)}), name="no group file: numbers still work"),
    c("chgrp -v staff f", err="group of f changed to staff\n", check=owners({"f": (0, 50)})),
    c("chown -v alice:staff f", err="owner of f changed to alice\n",
      check=owners({"f": (1000, 50)}), name="the report names the owner part only"),
    c("chown -v :staff f", err="owner of f changed to \n", check=owners({"f": (0, 50)})),
    c("chown -v 0:0 f", err="owner of f changed to 0\n", check=owners({"f": (0, 0)}),
      name="-v reports a file that needed no change"),
    c("chown -c 0:0 f", err="", check=owners({"f": (0, 0)})),
    c("chown -c 0 f", err="owner of f changed to 0\n", check=owners({"f": (0, 0)}),
      name="-c with a numeric owner always counts a change"),
    c("chown 1000 a -v b", files={"a": "", "b": ""}, err="owner of b changed to 1000\n",
      check=owners({"a": (1000, 0), "b": (1000, 0)}), name="options act on later operands"),
    c("chown 1000 missing f", err="chown: missing: file not found\n", status=1,
      check=owners({"f": (1000, 0)})),
    c("chown -f 1000 missing f", status=1, check=owners({"f": (1000, 0)}),
      name="-f keeps the failure quiet, not out of the status"),
    c("chown -cf 1000 missing", err="owner of missing changed to 1000\n", status=1),
    c("chgrp -f staff missing f", status=1, check=owners({"f": (0, 50)})),
    c("chown -f 0 f", root_setup="chown 1000 $ROOT/work/f", uid=1000, status=1,
      check=owners({"f": (1000, 0)}), name="-f and a refused change"),
    c("chgrp -Rf 50 d", files={"d/f": ""}, root_setup="chown -R 1000 $ROOT/work/d", uid=1000,
      status=1, check=owners({"d": (1000, 0), "d/f": (1000, 0)}),
      name="chgrp -Rf to a group the user is not in"),
    c("chown 1000 f", root_setup="chown 1000 $ROOT/work/f", uid=1000, check=owners({"f": (1000, 0)}),
      name="a user may give a file to itself"),
    c("chown 0 f", root_setup="chown 1000 $ROOT/work/f", uid=1000,
      err="chown: f: permission denied\n", status=1, check=owners({"f": (1000, 0)})),
    # Links: without -h the target changes, with -h the link itself.
    c("chown 1000 l", files={"t": "", "l": Link("t")}, root_setup="chown 7:8 $ROOT/work/t",
      check=owners({"t": (1000, 8), "l": (0, 0)})),
    c("chown -h 1000 l", files={"t": "", "l": Link("t")}, root_setup="chown 7:8 $ROOT/work/t",
      check=owners({"t": (7, 8), "l": (1000, 0)})),
    c("chown :staff l", files={"t": "", "l": Link("t")}, root_setup="chown 7:8 $ROOT/work/t",
      check=owners({"t": (7, 50), "l": (0, 0)}),
      name="a link operand keeps the owner of its target, not of the link"),
    c("chgrp bobs l", files={"t": "", "l": Link("t")},
      root_setup="chown 7:8 $ROOT/work/t && chown -h 9:9 $ROOT/work/l",
      check=owners({"t": (7, 200), "l": (9, 9)})),
    c("chown -h :staff l", files={"t": "", "l": Link("t")},
      root_setup="chown 7:8 $ROOT/work/t && chown -h 9:9 $ROOT/work/l",
      check=owners({"t": (7, 8), "l": (9, 50)})),
    c("chown 1000 dangling", files={"dangling": Link("nowhere")},
      err="chown: dangling: file not found\n", status=1, check=owners({"dangling": (0, 0)})),
    # -R: the tree's own links are changed themselves and never followed.
    c("chown -R 1000 d",
      files={"d/f": "", "d/e/g": "", "d/lf": Link("../outside"), "d/ld": Link("../od"),
             "outside": "", "od/secret": ""},
      check=owners({"d": (1000, 0), "d/f": (1000, 0), "d/e": (1000, 0), "d/e/g": (1000, 0),
                    "d/lf": (1000, 0), "d/ld": (1000, 0), "outside": (0, 0), "od": (0, 0),
                    "od/secret": (0, 0)}),
      name="chown -R changes links in the tree, not what they point to"),
    c("chown -R :staff d", files={"d/f": "", "d/l": Link("../outside"), "outside": ""},
      root_setup="chown 7:8 $ROOT/work/outside && chown -h 9:9 $ROOT/work/d/l",
      check=owners({"d": (0, 50), "d/f": (0, 50), "d/l": (9, 50), "outside": (7, 8)}),
      name="a link in the tree keeps its own owner"),
    c("chown -Rv 1000 d", files={"d/f": ""},
      err="owner of d changed to 1000\nowner of d/f changed to 1000\nowner of d changed to 1000\n",
      check=owners({"d": (1000, 0), "d/f": (1000, 0)}),
      name="the operand is handled by the walk and then by itself"),
    c("chown -R 1000 top", files={"top": Link("d"), "d/f": "", "d/l": Link("../outside"),
                                  "outside": ""},
      check=owners({"top": (0, 0), "d": (1000, 0), "d/f": (1000, 0), "d/l": (1000, 0),
                    "outside": (0, 0)}),
      name="a link operand of -R is followed, links below it are not"),
    # A folder swapped for a link while the walk is in it: the walk goes on in
    # the folder it entered, and the link's target keeps its owner.
    case(["sh", "-c", swapped_mid_walk("chown -R 1234:1234 d")],
         files={"d/sub/f": "", "out/f": ""}, setup="chmod 755 . && chown -R 1000 d && chmod 777 d",
         check=owners({"d/old": (1234, 1234), "d/old/f": (1234, 1234), "d/sub": (1000, 1000),
                       "out": (0, 0), "out/f": (0, 0)}),
         timeout=60, name="chown -R keeps to the tree when a folder is swapped for a link"),
    c("chown -R 1000 missing", err="chown: missing: file not found\n", status=1),
    # -R to ids the tree's files may seem to have already: every file, link
    # and FIFO below the top is compared with its own ids, and changed.
    *[c(command, files=USERS_TREE, root_setup=TREE_OF_1000,
        check=owners({path: ids for path in USERS_TREE_PATHS}), name="%s changes every file below" % command)
      for command, ids in (("chown -R root:root d", (0, 0)), ("chown -R 0:0 d", (0, 0)),
                           ("chown -R :0 d", (1000, 0)), ("chown -R .root d", (1000, 0)),
                           ("chgrp -R 0 d", (1000, 0)), ("chgrp -R root d", (1000, 0)),
                           ("chown -hR 0 d", (0, 1000)))],
    c("chown -Rc alice d", files=USERS_TREE, root_setup="chown -hR 1000:100 $ROOT/work/d",
      check=owners({path: (1000, 100) for path in USERS_TREE_PATHS}),
      name="-c says nothing of a tree whose files have the ids already"),
    c("chown -Rc 0:0 d/e d/f", files=USERS_TREE, root_setup=TREE_OF_1000 + " && chown 0:0 $ROOT/work/d/e",
      err="owner of d/e/g changed to 0\nowner of d/f changed to 0\n",
      check=owners({"d/e": (0, 0), "d/e/g": (0, 0), "d/f": (0, 0)}),
      name="-c names just the files it changes"),
    # A folder that can't be read: changed itself, and what is below it is said to be out of reach.
    *[c("%s -R 1000 d" % tool, files={"d/closed/x": "", "d/f": ""}, uid=1000,
        root_setup="chown -R 1000:1000 $ROOT/work/d && chmod 000 $ROOT/work/d/closed",
        err="%s: d/closed: directory search permissions denied\n" % tool, status=1,
        check=owners({"d": (1000, 1000), "d/f": (1000, 1000), "d/closed": (1000, 1000)}),
        name="%s -R reports a folder it can't open" % tool) for tool in ("chown", "chgrp")],
    # A folder swapped for a link between the walk's look at it and its open.
    # (Only the group changes, so that t stays the other user's to swap in.)
    case(held_at_open(["/bin/chown", "-R", ":1234", "t"], "sub"), files={"t/sub/x": "", "out/": Dir()},
         sandbox=True, root_setup=HOST_SHELL_SETUP + " && chown -R 1000:1000 $ROOT/work/t\n"
         + swapped_when_held("t", "mv sub old && ln -s ../out sub", held=SUB_OPENED),
         err="chown: t/sub: changed while being changed\n", status=1,
         check=owners({"t": (1000, 1234), "t/sub": (1000, 1000), "t/old": (1000, 1000), "t/old/x": (1000, 1000),
                       "out": (0, 0)}),
         timeout=60, name="chown -R says a folder swapped for a link, and keeps off it"),
    # Sixty levels with few descriptors to spare.
    case(["sh", "-c", "ulimit -n 12 && exec chown -R 1234:1234 t"], setup=deep_tree(60),
         check=owners({"t" + "/d" * 60 + "/f": (1234, 1234), "t": (1234, 1234)}),
         name="chown -R of a tree 60 levels deep under a limit of 12 descriptors"),
    # Folders that can't be read: one line each, the change's when it failed.
    c("chown -R 1000 d", files={"d/own/f": "", "d/theirs/g": ""}, uid=1000,
      root_setup="chown -R 1000 $ROOT/work/d && chown 2000 $ROOT/work/d/theirs"
                 " && chmod 000 $ROOT/work/d/own $ROOT/work/d/theirs",
      err=lambda got: None if sorted(got.split(b"\n")) == [
          b"", b"chown: d/own: directory search permissions denied", b"chown: d/theirs: permission denied"]
      else "got %r" % got, status=1,
      check=owners({"d/own": (1000, 0), "d/theirs": (2000, 0), "d/own/f": (1000, 0), "d/theirs/g": (1000, 0)}),
      name="chown -R says each folder it can't read once"),
    # Wrong command name.
    case(["/work/chx", "1000", "f"], files={"chx": Link("/bin/chown"), "f": ""}, sandbox=True,
         err="argv[0] has to be chown or chgrp.\n", status=1),
]
run(cases)
