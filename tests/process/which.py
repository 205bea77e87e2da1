from harness import Dir, File, case, run

TREE = {"d1/sh": File("", 0o755), "d2/sh": File("", 0o755), "d1/ls": File("", 0o755),
        "d2/ls": "", "d2/only": "", "d1/sub/": Dir()}


def which(args, out="", status=0, path="d1:d2", **kw):
    return case("which " + args, out=out, status=status, env={"PATH": path},
                files=kw.pop("files", TREE), **kw)


cases = [
    which("", status=1, name="which alone"),
    which("sh", "d1/sh\n", name="the first directory that holds the name"),
    which("only", "d2/only\n", name="a file without execute permission counts"),
    which("sub", "d1/sub\n", name="a directory counts"),
    which("-a sh", "d1/sh\nd2/sh\n"),
    which("sh -a ls", "d1/sh\nd1/ls\nd2/ls\n", name="-a applies to the names after it"),
    which("-a sh -a ls", "d1/sh\nd2/sh\nd1/ls\nd2/ls\n"),
    which("-a", status=1, name="-a without names"),
    which("nosuch", status=1),
    which("nosuch only", "d2/only\n", name="one name found is enough"),
    which("sh", "d1//sh\n", path="d1/", name="the directory is taken as it is"),
    which("sh", "d2/sh\n", path="nothere:d2"),
    which("sh", status=1, path=None, name="PATH unset"),
    which("sh", status=1, path="d3"),
    case("which probe", out="/probe\n", env={"PATH": ":nothere"}, files={"/probe": ""},
         sandbox=True, name="an empty directory first is the root"),
    case("which probe", out="/probe\n", env={"PATH": "nothere:"}, files={"/probe": ""},
         sandbox=True, name="an empty directory last is the root"),
    case("which -a probe", out="/work/probe\n/probe\n", env={"PATH": "/work::/nothere"},
         files={"/probe": "", "probe": ""}, sandbox=True),
    case("which probe", status=1, env={"PATH": "nothere:"}, files={"probe": ""}, sandbox=True,
         name="an empty directory is not the current one"),
    case(["sh", "-c", 'w=$(command -v which); PATH=d1:d2 exec "$w" sh >/dev/full'], status=1,
         err="which: write error: no space left on device/quota exceeded\n", files=TREE, name="a hit that can't be written"),
]
run(cases)
