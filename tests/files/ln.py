import os

from file_checks import decoys, holds, holds_with_decoys
from harness import Dir, all_of, File, Link, MISSING, case, run, same_file


# m is a tmpfs of its own, holding b; what it holds afterwards is copied to after/.
TMPFS = dict(sandbox=True,
             root_setup="mount -t tmpfs none $ROOT/work/m && echo old > $ROOT/work/m/b",
             root_after="mkdir $ROOT/work/after && cp -a $ROOT/work/m/. $ROOT/work/after/")

cases = [
    case("ln", out="usage: ln [-fs] source... destination\n"),
    case(["sh", "-c", "exec ln >/dev/full"], err="ln: write error: no space left on device/quota exceeded\n", status=1,
         name="ln: usage onto a full device"),
    case("ln -f -s"),
    # One operand: a link of that name in the current directory.
    case("ln a", files={"a": "x"}, err="ln: a: file exists\n", status=1),
    case("ln dir/a", files={"dir/a": "x"}, expect={"a": "x"}, check=same_file("a", "dir/a")),
    case("ln -s /x/y", expect={"y": Link("/x/y")}),
    # Two operands.
    case("ln a b", files={"a": "x"}, expect={"b": "x"}, check=same_file("a", "b")),
    case("ln a b", files={"a": "x", "b": "y"}, err="ln: a: file exists\n", status=1,
         expect={"b": "y"}),
    case("ln gone b", err="ln: gone: file not found\n", status=1, expect={"b": MISSING}),
    case("ln a dir", files={"a": "x", "dir/": Dir()}, expect={"dir/a": "x"},
         check=same_file("a", "dir/a")),
    case("ln a dir", files={"a": "x", "dir/a/": Dir()},
         err="ln: cannot overwrite directory 'dir/a'!\n", expect={"dir/a": Dir()}),
    case("ln -s x d", files={"d/": Dir()}, expect={"d/x": Link("x")}),
    case("ln -s x l", files={"l": Link("d"), "d/": Dir()}, err="ln: x: file exists\n", status=1,
         expect={"l": Link("d"), "d/x": MISSING}),
    case("ln a -s b", files={"a": "x"}, expect={"b": "x"}, check=same_file("a", "b"),
         name="ln: -s after an operand is no option"),
    case("ln -v -s a b", err='"a" -> "b"\n', expect={"b": Link("a")}),
    case("ln -v a b", files={"a": "x"}, err='"a" => "b"\n', expect={"b": "x"}),
    case("ln -v gone b", err='"gone" => "b"\nln: gone: file not found\n', status=1),
    # Several sources: the last operand must be a directory.
    case("ln a b t", files={"a": "", "b": ""},
         err="ln: when making multiple links, last argument must be a directory\n", status=1,
         expect={"t": MISSING}, check=holds(".", "a", "b")),
    case("ln -s x/ y/ d", files={"d/": Dir()}, expect={"d/x": Link("x"), "d/y": Link("y")}),
    case("ln a gone d", files={"a": "x", "d/": Dir()}, err="ln: gone: file not found\n", status=1,
         expect={"d/a": "x", "d/gone": MISSING}),
    # -f replaces the target.
    case("ln -f a b", files={"a": "x", "b": "y"}, expect={"b": "x"},
         check=all_of(same_file("a", "b"), holds(".", "a", "b"))),
    case("ln -sf x b", files={"b": "y"}, expect={"b": Link("x")}, check=holds(".", "b")),
    case("ln -sf new lnk", files={"lnk": Link("dir"), "dir/": Dir()},
         expect={"lnk": Link("new"), "dir/new": MISSING}, check=holds("dir")),
    case("ln -sf x d/b", files={"d/b": "y"}, expect={"d/b": Link("x")}, check=holds("d", "b")),
    case("ln -f a b", files={"a": "x"}, setup="ln a b",
         err="ln: a and b are the same file.\n", expect={"b": "x"}),
    case("ln -fv a b", files={"a": "x", "b": "y"}, err='"a" => "b"\n', expect={"b": "x"}),
    # ... but never with a link to itself.
    case("ln -sf a a", files={"a": "data"}, err="ln: a and a are the same file.\n", status=1,
         expect={"a": "data"}, check=holds(".", "a")),
    case("ln -sf x d/x", files={"d/x": "data"}, err="ln: x and d/x are the same file.\n", status=1,
         expect={"d/x": "data"}, check=holds("d", "x"), name="ln -sf: the text is read from the link's directory"),
    case("ln -sf ../d/x d/x", files={"d/x": "data"}, err="ln: ../d/x and d/x are the same file.\n",
         status=1, expect={"d/x": "data"}),
    case("ln -sf x d", files={"d/x": "data"}, err="ln: x and d/x are the same file.\n", status=1,
         expect={"d/x": "data"}, name="ln -sf into a directory"),
    case("ln -sf /work/a a", files={"a": "data"}, sandbox=True, err="ln: /work/a and a are the same file.\n",
         status=1, expect={"a": "data"}, name="ln -sf with an absolute text"),
    case("ln -sf y x", files={"x": "data", "y": Link("x")}, err="ln: y and x are the same file.\n",
         status=1, expect={"x": "data", "y": Link("x")}, name="ln -sf: a text that leads through a link"),
    case("ln -sf b b", files={"b": Link("c"), "c": "data"}, err="ln: b and b are the same file.\n",
         status=1, expect={"b": Link("c"), "c": "data"}, name="ln -sf of a link onto itself"),
    case("ln -sf c b", files={"b": Link("c"), "c": "data"}, expect={"b": Link("c"), "c": "data"},
         check=holds(".", "b", "c"), name="ln -sf of the text a link already holds"),
    case("ln -sf x d/y", files={"d/x": "data", "d/y": "old"}, expect={"d/y": Link("x"), "d/x": "data"}),
    # ... and another name of the file is another entry, replaced like any other.
    case("ln -sf b b2", files={"b": "data"}, setup="ln b b2", expect={"b2": Link("b"), "b": "data"},
         check=holds(".", "b", "b2"), name="ln -sf onto another hard link of the same file"),
    case("ln -sf ../b d/b2", files={"b": "data", "d/": Dir()}, setup="ln b d/b2",
         expect={"d/b2": Link("../b"), "b": "data"}, check=holds("d", "b2"),
         name="ln -sf onto a hard link in another directory"),
    # Passing names taken in advance are no obstacle.
    case(["sh", "-c", decoys("ln") + "ln -sf x b"], files={"b": "old"}, expect={"b": Link("x")},
         check=holds_with_decoys(".", "ln", "b"), name="ln -sf: passing names taken in advance"),
    # ... but a link that can't be made is reported, counted, and keeps it.
    case("ln -f gone b", files={"b": "y"}, err="ln: gone: file not found\n", status=1,
         expect={"b": "y"}),
    case("ln -f d b", files={"d/": Dir(), "b": "y"}, err="ln: d: permission denied\n", status=1,
         expect={"b": "y"}, check=holds(".", "b", "d"), name="ln -f of a directory keeps the target"),
    case("ln -sf a ro/b", files={"ro/b": "y"}, sandbox=True, uid=1000,
         err="ln: a: permission denied\n", status=1, expect={"ro/b": "y"},
         name="ln -sf where the user may not write"),
    # Another file system: the cross-device text, and the target stays.
    case("ln a m/x", files={"a": "x", "m/": Dir()}, err="ln: a: invalid cross-device link\n",
         status=1, check=holds("after", "b"), **TMPFS),
    case("ln -f a m/b", files={"a": "x", "m/": Dir()}, err="ln: a: invalid cross-device link\n",
         status=1, expect={"after/b": "old\n"}, check=holds("after", "b"), **TMPFS),
    case("ln -sf a m/b", files={"m/": Dir()}, expect={"after/b": Link("a")},
         check=holds("after", "b"), **TMPFS),
    case("ln -f a m/b", files={"a": "x", "/other/b": "old", "m/": Dir()}, sandbox=True,
         root_setup="mount --bind $ROOT/other $ROOT/work/m",
         err="ln: a: invalid cross-device link\n", status=1, expect={"/other/b": "old"},
         check=holds("../other", "b"), name="ln -f onto another mount of the same file system"),
]
run(cases)
