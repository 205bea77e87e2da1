from copy_checks import SMALL_FOR_SPARSE, blocks_at_most, shrunk_mid_copy, sparse_copy, sparse_file, sparse_report
from file_checks import VICTIM, owned, partial_copy, planted
from held_calls import waits_in_open
from harness import Dir, Fifo, File, Link, MISSING, as_user, case, run

BIG = bytes(range(256)) * 12 + b"tail"  # 3076 bytes: three full pieces and a short one
LONG = bytes(range(256)) * 32768  # 8 MiB
LARGE = bytes(range(251)) * 800  # 200800 bytes: more than one read and more than the small disk


cases = [
    case("fcopy a out", files={"a": BIG}, expect={"a": BIG, "out": BIG}),
    case("fcopy a out", files={"a": "short", "out": "a much longer old text"},
         expect={"out": "short"}, name="an existing destination is emptied first"),
    case("fcopy e out", files={"e": ""}, expect={"out": ""}),
    case(["sh", "-c", "umask 022 && exec fcopy a out"], files={"a": File("x", 0o700)},
         expect={"out": File("x", 0o644)}, name="the mode is not copied"),
    case("fcopy missing out", files={"out": "keep"}, err="openfail\n", status=1,
         expect={"out": "keep"}),
    case("fcopy missing out", err="openfail\n", status=1, expect={"out": MISSING}),
    case("fcopy a d", files={"a": "x", "d/": Dir()}, err="openfail\n", status=1),
    case(as_user(["fcopy", "a", "out"]),
         files={"a": "new", "out": File("keep", 0o444)}, setup="chmod 755 .",
         err="openfail\n", status=1, expect={"out": "keep"}),
    case("fcopy a a", files={"a": "precious"}, err="samefile\n", status=1,
         expect={"a": "precious"}, name="the same file is refused and keeps its bytes"),
    case("fcopy a ./a", files={"a": "precious"}, err="samefile\n", status=1,
         expect={"a": "precious"}),
    case("fcopy a h", files={"a": "precious"}, setup="ln a h", err="samefile\n", status=1,
         expect={"a": "precious", "h": "precious"}, name="a hard link to the source is refused"),
    case("fcopy a l", files={"a": "precious", "l": Link("a")}, err="samefile\n", status=1,
         expect={"a": "precious"}),
    # A source that yields nothing leaves DEST as it was.
    case("fcopy d out", files={"d/": Dir()}, err="readfail\n", status=1, expect={"out": MISSING}),
    case("fcopy d out", files={"d/": Dir(), "out": "keep"}, err="readfail\n", status=1,
         expect={"out": "keep"}, name="a directory as the source keeps DEST"),
    case("fcopy /proc/self/mem out", files={"out": "keep"}, err="readfail\n", status=1,
         expect={"out": "keep"}),
    # Otherwise DEST is written in place: it keeps its inode, owner and mode ...
    case("fcopy a out", files={"a": "new", "out": File("old and longer", 0o640)},
         setup="chown 1234:5678 out && ln out twin",
         expect={"out": File("new", 0o640), "twin": "new"}, check=owned("out", 1234, 5678),
         name="DEST keeps its inode, owner and mode"),
    case(["sh", "-c", "cat fifo > got & fcopy a fifo; wait"], files={"a": "data", "fifo": Fifo()},
         expect={"got": "data", "fifo": Fifo()}, timeout=60, name="a FIFO as DEST"),
    # Links at DEST are followed only when they are root's or the user's,
    # and only to a file that is there.
    case("fcopy a d/t", files={"a": "new", "victim": File("secret and longer", 0o600), "d/": Dir()},
         sandbox=True, root_setup=planted("d", "ln -s ../victim t"), err="openfail\n", status=1,
         expect={"d/t": Link("../victim")}, check=VICTIM, name="another user's link at DEST is not followed"),
    case("fcopy a l", files={"a": "new", "l": Link("d/real"), "d/real": "old and longer"},
         expect={"l": Link("d/real"), "d/real": "new"}, name="a link of the user's own is followed"),
    case("fcopy a l", files={"a": "new", "l": Link("made")}, err="openfail\n", status=1,
         expect={"l": Link("made"), "made": MISSING}, name="a link that leads nowhere makes nothing"),
    case(waits_in_open(["fcopy", "a", "fifo"], "fifo"), files={"a": "data", "fifo": Fifo()}, out="waits in open\n",
         expect={"a": "data", "fifo": Fifo()}, name="a FIFO as DEST without a reader: fcopy waits for one"),
    # ... and after a failure part-way holds what was written.
    case("fcopy big small/out", files={"big": LARGE, "small/": Dir()}, sandbox=True, timeout=120,
         root_setup="mount -t tmpfs -o size=64k none $ROOT/work/small && echo old > $ROOT/work/small/out",
         root_after="cp -a $ROOT/work/small $ROOT/work/after", err="writefail\n", status=1,
         check=partial_copy("after/out", LARGE), name="a full disk"),
    case("fcopy big out", files={"big": LARGE}, expect={"out": LARGE}, name="more than one block"),
    case("fcopy a /dev/full", files={"a": "x"}, err="writefail\n", status=1),
    case("fcopy a /dev/null", files={"a": "x"}, name="a device destination is written as it is"),
    case("fcopy a", files={"a": "x"}, expect={"a": "x"}),
    case("fcopy a b c", files={"a": "x"}, expect={"b": MISSING, "c": MISSING}),
    # A source with holes keeps them, also over an old DEST emptied in place,
    # and one cut short meanwhile takes no more room than it holds.
    *[case("fcopy sp small/sp", files={"small/": Dir()}, sandbox=True,
           root_setup=sparse_file("work/sp") + " && " + SMALL_FOR_SPARSE + old,
           root_after=sparse_report("work/small/sp", "work/report"), check=sparse_copy("report"), name=name)
      for old, name in (("", "a file with holes keeps them"),
                        (" && echo old > $ROOT/work/small/sp", "a file with holes keeps them over an old DEST"))],
    case(shrunk_mid_copy("fcopy long out", "long", 100000), files={"long": LONG},
         expect={"out": LONG[:100000]}, check=blocks_at_most("out", 512), timeout=120,
         name="a source cut short meanwhile takes no more room than it holds"),
]
run(cases)
