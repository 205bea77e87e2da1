"""Every tool that walks a tree, traced: below an operand, each call names one
component relative to the descriptor of its folder and follows no link.

A row runs one tool under strace on the fixture tree, once with its
operands given by relative paths and once by absolute ones, and fails on
any call of the trace that
- names an entry below an operand by more than one component (a name with a
  '/' in it: "t/sub/f", "/work/t/sub/f", "sub/"), or
- opens, examines or changes an entry below an operand in a way that
  follows a link at its last component.
What passes: openat(fd, name, ...|O_NOFOLLOW) or with O_CREAT|O_EXCL (which
meets a link as an existing name), fstatat(fd, name, ...,
AT_SYMLINK_NOFOLLOW) and the l-calls, readlinkat, unlinkat, mkdirat,
symlinkat, mknodat, renameat, linkat, fchownat(..., AT_SYMLINK_NOFOLLOW),
utimensat(..., AT_SYMLINK_NOFOLLOW), and every call on a descriptor.  The
kernel has no chmod of a name that keeps off links, so fchmodat on an entry
fails the row however freshly the name was checked (it may be a link by the
time the call runs): a mode goes to a descriptor opened O_NOFOLLOW, by
fchmod, or through its /proc/self/fd name for an O_PATH one.  ".." (back up
to a folder's parent) and "." pass.  The operands themselves may be looked
up by path, links followed.
Tools that follow links inside a tree by their rules: cp and mv copy what a
link leads to, tar c archives it, ls shows the type of what it leads to.
For them an entry that the trace shows examined as a link (a status taken
without following, or readlinkat) may then be followed; one examined as
anything else, or not examined at all, may not.  Links that the options
-L and -H follow are outside this table.
"""

import io
import os
import re
import tarfile

from file_checks import attrs
from harness import HOST_SHELL_SETUP, MISSING, Dir, Fifo, File, Link, all_of, case, run, traced

# Three levels: files, links to a file, to a folder and to nothing, a FIFO.
TREE = {"t/f": "f\n", "t/lf": Link("f"), "t/ld": Link("sub"), "t/sub/g": "g\n", "t/sub/p": Fifo(),
        "t/sub/gone": Link("nowhere"), "t/sub/deep/h": "h\n", "t/sub/deep/up": Link("../g")}


def archive_of_tree():
    """TREE as tar x finds it: an archive of folders, files, links and a FIFO."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        def add(name, kind, **kw):
            info = tarfile.TarInfo(name)
            info.type, info.mode = kind, 0o755 if kind == tarfile.DIRTYPE else 0o644
            content = kw.pop("content", b"")
            info.size = len(content)
            for k, v in kw.items():
                setattr(info, k, v)
            tar.addfile(info, io.BytesIO(content))
        for folder in ("t", "t/sub", "t/sub/deep"):
            add(folder, tarfile.DIRTYPE)
        for path, entry in TREE.items():
            if isinstance(entry, Link):
                add(path, tarfile.SYMTYPE, linkname=entry.target)
            elif isinstance(entry, Fifo):
                add(path, tarfile.FIFOTYPE)
            else:
                add(path, tarfile.REGTYPE, content=entry.encode())
    return data.getvalue()


def archived(member):
    """A check: a.tar holds a member whose name ends in member, so tar c
    went all the way down."""
    def check(work):
        with tarfile.open(os.path.join(work, "a.tar")) as tar:
            names = tar.getnames()
        return None if any(n.endswith(member) for n in names) else "a.tar holds %s" % names
    return check


# The operands' names, relative to /work, where the tools run.  other/ is a
# file system of its own, for mv across file systems.
WORK = "/work"
NAMES = {"t": "t", "u": "u", "other": "other", "a": "a.tar", "x": "x"}
FORMS = {"relative": NAMES, "absolute": {k: WORK + "/" + v for k, v in NAMES.items()}}
OTHER = "mount -t tmpfs -o size=1m none $ROOT/work/other"
SNAP = "cp -a $ROOT/work/other $ROOT/work/other.after"

# What a tool may follow (see above): nothing, the status of an examined
# link, or also what it leads to.
NONE, STATUS, CONTENTS = (), ("examine",), ("examine", "open")

# One row a tool: its command (operands in braces), what it may follow, the
# folder at the bottom of the tree that the walk must be seen to reach
# (relative to /work; None: a tool that doesn't walk), and what the user
# sees afterwards: "shows", a line of the output (operands in braces), and
# files (instead of TREE), expect, check, root_setup and root_after as
# case() takes them.
COPIED = {"u/sub/deep/h": "h\n", "u/sub/p": Fifo(), "u/sub/gone": Link("nowhere")}
ROWS = [
    ("cp -r {t} {u}", CONTENTS, "t/sub/deep", dict(expect=COPIED)),
    ("cp -rp {t} {u}", CONTENTS, "t/sub/deep", dict(expect=COPIED)),
    ("mv {t} {u}", NONE, None, dict(expect={"t": MISSING, "u/sub/deep/h": "h\n"})),
    ("mv {t} {other}/u", CONTENTS, "t/sub/deep",
     dict(files=dict(TREE, **{"other/": Dir()}), root_setup=OTHER, root_after=SNAP,
          expect={"t": MISSING, "other.after/u/sub/deep/h": "h\n"})),
    ("rm -r {t}", NONE, "t/sub/deep", dict(expect={"t": MISSING})),
    ("chmod -R 700 {t}", NONE, "t/sub/deep", dict(expect={"t/sub/deep/h": File("h\n", 0o700)})),
    ("chown -R 1234:1234 {t}", NONE, "t/sub/deep", dict(check=attrs("t/sub/deep/h", uid=1234, gid=1234))),
    ("du -a {t}", NONE, "t/sub/deep", dict(shows="\t{t}/sub/deep/h\n")),
    ("ls -R {t}", STATUS, "t/sub/deep", dict(shows="\n{t}/sub/deep:\n")),
    ("tar cf {a} {t}", CONTENTS, "t/sub/deep", dict(check=archived("t/sub/deep/h"))),
    ("tar xf {a} -C {x}", NONE, "x/t/sub/deep",
     dict(files={"a.tar": archive_of_tree(), "x/": Dir()}, expect={"x/t/sub/deep/h": "h\n", "x/t/sub/p": Fifo()})),
]


# How each call that takes a name treats a link at its last component:
# the (folder descriptor, name) argument pairs (None: the current folder),
# what the call does with the entry, and how it is kept off links: never
# follows ("nofollow"), always follows ("follows"), by an AT_ flag or an
# open flag at that argument.
CALLS = {}
for names, pairs, job, links in [
        ("open", [(None, 0)], "open", ("open", 1)),
        ("openat", [(0, 1)], "open", ("open", 2)),
        ("openat2", [(0, 1)], "open", ("open", 2)),
        ("creat", [(None, 0)], "open", "follows"),
        ("stat stat64 access statfs getxattr listxattr", [(None, 0)], "examine", "follows"),
        ("lstat lstat64 readlink lgetxattr llistxattr", [(None, 0)], "examine", "nofollow"),
        ("newfstatat fstatat64 faccessat2", [(0, 1)], "examine", ("at", 3)),
        ("statx", [(0, 1)], "examine", ("at", 2)),
        ("faccessat", [(0, 1)], "examine", "follows"),
        ("readlinkat", [(0, 1)], "examine", "nofollow"),
        ("chmod chown truncate utime utimes chdir chroot setxattr removexattr", [(None, 0)], "change",
         "follows"),
        ("lchown lsetxattr lremovexattr mkdir mknod unlink rmdir", [(None, 0)], "change", "nofollow"),
        ("fchmodat futimesat", [(0, 1)], "change", "follows"),
        ("fchmodat2", [(0, 1)], "change", ("at", 3)),
        ("fchownat", [(0, 1)], "change", ("at", 4)),
        ("utimensat", [(0, 1)], "change", ("at", 3)),
        ("mkdirat mknodat unlinkat", [(0, 1)], "change", "nofollow"),
        ("rename link", [(None, 0), (None, 1)], "change", "nofollow"),
        ("renameat renameat2", [(0, 1), (2, 3)], "change", "nofollow"),
        ("linkat", [(0, 1), (2, 3)], "change", ("linkat", 4)),
        ("symlink", [(None, 1)], "change", "nofollow"),
        ("symlinkat", [(1, 2)], "change", "nofollow"),
        ("inotify_add_watch", [(None, 1)], "examine", ("watch", 2))]:
    for name in names.split():
        CALLS[name] = (pairs, job, links)


def split_call(text, start):
    """The arguments of the traced call whose '(' is just before start, as
    strace printed them, split at the commas outside strings, brackets and
    descriptor paths; and the offset of its ')' (-1: none)."""
    args, depth, begin, i, quoted = [], 0, start, start, False
    while i < len(text):
        ch = text[i]
        if quoted:
            if ch == "\\":
                i += 1
            elif ch == '"':
                quoted = False
        elif ch == '"':
            quoted = True
        elif ch in "([{<":
            depth += 1
        elif ch == ")" and depth == 0:
            if text[begin:i].strip():
                args.append(text[begin:i].strip())
            return args, i
        elif ch in ")]}>":
            depth -= 1
        elif ch == "," and depth == 0:
            args.append(text[begin:i].strip())
            begin = i + 1
        i += 1
    return args, -1


def parse_trace(text):
    """The calls of a trace of strace -f -y: (pid, name, args, result, line),
    the halves of a call that another process interrupted joined again."""
    calls, pending = [], {}
    for line in text.splitlines():
        m = re.match(r"(\d+)\s+(.*)$", line)
        if not m:
            continue
        pid, rest = m.group(1), m.group(2)
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[:-len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>\s*(.*)$", rest)
        if resumed:
            rest = pending.pop(pid, "") + resumed.group(1)
        m = re.match(r"(\w+)\(", rest)
        if not m:
            continue
        args, end = split_call(rest, m.end())
        if end < 0:
            continue
        result = re.match(r"\s*=\s*(.*)$", rest[end + 1:])
        calls.append((pid, m.group(1), args, result.group(1) if result else "", "%s %s" % (pid, rest)))
    return calls


def unquote(arg):
    """The bytes of a string argument as text, or None (NULL, an address)."""
    if not arg.startswith('"'):
        return None
    body = arg[1:arg.rindex('"')] if arg.count('"') > 1 else arg[1:]
    return body.encode("latin-1").decode("unicode_escape")


def fd_path(arg):
    """The path that strace -y shows for a descriptor ("3</work/t>",
    "AT_FDCWD</work>"), without the mark of a deleted one; or None."""
    m = re.search(r"<(.*)>$", arg)
    if not m:
        return None
    return re.sub(r" \(deleted\)$", "", m.group(1))


def below(path, operands):
    """The operand that path lies below (strictly), or None."""
    for op in operands:
        if path.startswith(op.rstrip("/") + "/"):
            return op
    return None


def keeps_off_links(args, links):
    """True when this call does not follow a link at the entry it names."""
    if links == "nofollow":
        return True
    if links == "follows":
        return False
    how, at = links
    flags = args[at] if at < len(args) else ""
    if how == "open":
        return "O_NOFOLLOW" in flags or ("O_CREAT" in flags and "O_EXCL" in flags) \
            or "RESOLVE_NO_SYMLINKS" in flags
    if how == "at":
        return "AT_SYMLINK_NOFOLLOW" in flags
    if how == "linkat":
        return "AT_SYMLINK_FOLLOW" not in flags
    return "IN_DONT_FOLLOW" in flags


def examined_as(name, args, result):
    """What a call that keeps off links found: "link", "other", or None
    (it found nothing, or does not say)."""
    if result.startswith("-1"):
        return None
    if name in ("readlink", "readlinkat"):
        return "link"
    for arg in args:
        m = re.search(r"\bst[x]?_mode=(S_IF\w+)", arg)
        if m:
            return "link" if m.group(1) == "S_IFLNK" else "other"
    return None


def audit(trace, operands, cwd, follows):
    """The offending calls of a trace, each with what is wrong with it."""
    faults, seen_as, cwds = [], {}, {}
    reached = set()
    for pid, name, args, result, line in parse_trace(trace):
        here = cwds.get(pid, cwd)
        for arg in args:
            if arg.startswith("AT_FDCWD<"):
                here = cwds[pid] = fd_path(arg)
        if name == "fchdir" and result == "0" and args and fd_path(args[0]):
            cwds[pid] = fd_path(args[0])
        if name not in CALLS:
            continue
        pairs, job, links = CALLS[name]
        for folder_at, name_at in pairs:
            if name_at >= len(args):
                continue
            entry_name = unquote(args[name_at])
            if entry_name is None or entry_name == "":
                continue  # a descriptor's own file (NULL, AT_EMPTY_PATH)
            folder = here if folder_at is None else fd_path(args[folder_at])
            if folder is None:
                folder = here
            entry = os.path.normpath(os.path.join(folder, entry_name))
            op = below(entry, operands)
            if op is None:
                continue
            reached.add(entry)
            if entry_name in (".", ".."):
                continue
            if "/" in entry_name:
                faults.append("%s\n        names %s by %d components below %s" % (
                    line, entry, len(entry_name.strip("/").split("/")), op))
                continue
            if keeps_off_links(args, links):
                found = examined_as(name, args, result)
                if job == "examine" and found:
                    seen_as[entry] = found
                continue
            if job in follows and seen_as.get(entry) == "link":
                continue
            why = "the call always follows" if links == "follows" else {
                "link": "examined as a link", "other": "examined as no link"}.get(
                    seen_as.get(entry), "not examined before")
            faults.append("%s\n        may follow a link at %s (%s)" % (line, entry, why))
        if name == "chdir" and result == "0":
            cwds[pid] = os.path.normpath(os.path.join(here, unquote(args[0]) or ""))
    return faults, reached


def audited(operands, deepest, follows):
    """A check: the trace in the fixture root shows the walk reach deepest
    and holds no offending call."""
    def check(work):
        path = os.path.join(os.path.dirname(work), "trace")
        try:
            with open(path, encoding="latin-1") as f:
                trace = f.read()
        except OSError as e:
            return "no trace: %s" % e.strerror
        faults, reached = audit(trace, operands, WORK, follows)
        if faults:
            shown = "\n    ".join(faults[:12])
            more = "\n    ... and %d more" % (len(faults) - 12) if len(faults) > 12 else ""
            return "%d calls below an operand break the rule:\n    %s%s" % (len(faults), shown, more)
        if deepest and not any(p == deepest or p.startswith(deepest + "/") for p in reached):
            return "the trace shows no call on %s: the walk was not audited" % deepest
        return None
    return check


def audit_case(command, follows, bottom, more, form, words):
    """The row's case for one form of its operands."""
    used = [os.path.join(WORK, word.format(**words)) for word in command.split() if "{" in word]
    kw = dict(more)
    shown = kw.pop("shows", None)
    out = "" if shown is None else (lambda got, text=shown.format(**words).encode():
                                    None if text in got else "%r not in the output" % text)
    checks = [audited(used, bottom and WORK + "/" + bottom, follows)]
    checks += [kw.pop(k) for k in ["check"] if k in kw]
    setup = " && ".join([HOST_SHELL_SETUP] + [kw.pop(k) for k in ["root_setup"] if k in kw])
    return case(traced(command.format(**words).split(), "/trace"), files=kw.pop("files", TREE),
                sandbox=True, root_setup=setup, out=out, check=all_of(*checks),
                name="%s (%s)" % (command.format(**words), form), timeout=120, **kw)


# The tools that write an existing node in place, traced as they do: the
# open of the target for writing follows no link (a link swapped in at its
# name after the look would get what was meant for the node).  The target
# is a null device made in the fixture root.
IN_PLACE = [
    ("cp src node", {"src": "x\n"}),
    ("install src node", {"src": "x\n"}),
    ("uudecode enc", {"enc": "begin 644 node\n#>`H`\n`\nend\n"}),
]
WRITES = re.compile(r'^(?:\d+ +)?open(?:at)?\((?:[^,]*, )?"([^"]*)", ([A-Z_|]+)')


def opened_in_place(target):
    """A check: every open of target for writing in the trace has O_NOFOLLOW,
    and there is one."""
    def check(work):
        with open(os.path.join(os.path.dirname(work), "trace"), encoding="latin-1") as f:
            opens = [m for m in map(WRITES.match, f.read().split("\n")) if m and
                     os.path.basename(m.group(1)) == target and re.search("O_WRONLY|O_RDWR", m.group(2))]
        if not opens:
            return "no open of %s for writing in the trace" % target
        bad = [m.group(0) for m in opens if "O_NOFOLLOW" not in m.group(2)]
        return "the open follows a link: %s" % bad if bad else None
    return check


cases = [audit_case(*row, form, words) for row in ROWS for form, words in FORMS.items()]
cases += [case(traced(command.split(), "/trace"), files=files, sandbox=True,
               root_setup=HOST_SHELL_SETUP + " && mknod -m 666 $ROOT/work/node c 1 3",
               check=opened_in_place("node"), name="%s writes the node in place, following no link" % command)
          for command, files in IN_PLACE]
run(cases)
