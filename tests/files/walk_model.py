"""The tools that walk trees, each against a short model of what it must do.

Each row builds a small random tree (its seed is in the row's name), runs one
walking tool on it in a fixture root, as root or as uid 1000, and compares
what the user sees with what a model of that tool computes from the tree as
it was before the run: the output, the messages, the exit status, and the
tree afterwards (type, mode, owner, group, link count, size, blocks, bytes
and link text of every entry).  The model is computed, never read from the
tool; where it can't say something (the blocks of a copy, how tar joins a
folder's name to its entries' names), it leaves it out rather than guess.
A failure shows the seed and the tree as it was.

The tree, in /work:
  t/            three levels of folders: files, empty files, links to files
                and to folders, dangling links, links to themselves, FIFOs,
                hard links; modes include 000 folders, owners and groups 0,
                1000 and 2000
  l -> t        a link to the folder
  f             a file
Each command runs on each of the operands t, t/, l/ and f/.
"""

import os
import random
import re
import stat

from harness import HOST_SHELL_SETUP, case, run

# The tools inherit this process's umask, which cp's modes depend on.
UMASK = os.umask(0o022)
os.umask(UMASK)
USERS = (0, 1000)
IDS = (0, 1000, 2000)
FORMS = ("t", "t/", "l/", "f/")

ENOENT, EACCES, EPERM, ENOTDIR, ELOOP, EISDIR = 2, 13, 1, 20, 40, 21


class Node:
    """One entry of a modelled tree.  ino names the file: entries that share
    it are hard links to one file; a copy gets a fresh one."""
    _next = [10 ** 9]

    def __init__(self, kind, mode, uid, gid, size=0, content=b"", target=None, ino=None, blocks=None):
        self.kind, self.mode, self.uid, self.gid = kind, mode, uid, gid
        self.size, self.content, self.target, self.blocks = size, content, target, blocks
        if ino is None:
            Node._next[0] += 1
            ino = ("new", Node._next[0])
        self.ino = ino
        self.children = [] if kind == "d" else None

    def copy(self, **kw):
        n = Node(self.kind, self.mode, self.uid, self.gid, self.size, self.content, self.target)
        for k, v in kw.items():
            setattr(n, k, v)
        return n


KINDS = {stat.S_IFDIR: "d", stat.S_IFREG: "f", stat.S_IFLNK: "l", stat.S_IFIFO: "p"}


def snapshot(top, names):
    """The tree below the host folder top, for the given names in it: a dict
    of relative path to Node, folders listing their entries in the order the
    folder gives them."""
    tree = {}

    def visit(rel):
        full = os.path.join(top, rel)
        st = os.lstat(full)
        kind = KINDS.get(stat.S_IFMT(st.st_mode), "?")
        n = Node(kind, stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, st.st_size,
                 ino=(st.st_dev, st.st_ino), blocks=st.st_blocks)
        n.nlink = st.st_nlink
        n.dev = st.st_dev
        if kind == "f":
            with open(full, "rb") as fh:
                n.content = fh.read()
        elif kind == "l":
            n.target = os.readlink(full)
        tree[rel] = n
        if kind == "d":
            n.children = os.listdir(full)
            for c in n.children:
                visit(rel + "/" + c)

    for name in names:
        if os.path.lexists(os.path.join(top, name)):
            visit(name)
    return tree


# ---------------------------------------------------------------- the trees

def make_tree(seed):
    """A seeded random tree t as a list of (path, Node) in the order to make
    them (a file before its hard links and the links to it)."""
    rng = random.Random(seed)
    made = []
    files, leaves = [], []

    def pick_name(taken):
        while True:
            n = "".join(rng.choice("abcXYZ0_") for _ in range(rng.randint(1, 3)))
            if n not in taken:
                taken.add(n)
                return n

    def owner():
        return rng.choice(IDS), rng.choice(IDS)

    def folder(path, level):
        taken = set()
        subs = []
        if level < 3:
            subs = [path + "/" + pick_name(taken) for _ in range(rng.randint(1, 2))]
        leaf_names = [path + "/" + pick_name(taken) for _ in range(rng.randint(2, 4))]
        return subs, leaf_names

    def dmode(level):
        if level == 1:
            return 0o755
        return rng.choice([0o755, 0o755, 0o700, 0o750, 0o000])

    # folders first, breadth first
    top = Node("d", 0o755, 1000, 1000)
    made.append(("t", top))
    queue = [("t", 1)]
    plan = []
    while queue:
        path, level = queue.pop(0)
        subs, leaf_names = folder(path, level)
        for s in subs:
            u, g = owner()
            made.append((s, Node("d", dmode(level + 1), u, g)))
            queue.append((s, level + 1))
        if not subs:
            leaves.append(path)
        plan.append((path, leaf_names))
    for path, leaf_names in plan:
        for p in leaf_names:
            kinds = ["file", "file", "file", "empty", "fifo", "dangling", "loop"]
            if files:
                kinds += ["lfile", "hard"]
            if path not in leaves:
                kinds.append("ldir")
            kind = rng.choice(kinds)
            u, g = owner()
            if kind in ("file", "empty"):
                size = rng.choice([1, 5, 700, 5000]) if kind == "file" else 0
                data = bytes(rng.randrange(256) for _ in range(size))
                n = Node("f", rng.choice([0o644, 0o600, 0o755, 0o444, 0o640, 0o000]), u, g, len(data), data)
                files.append(p)
            elif kind == "fifo":
                n = Node("p", rng.choice([0o644, 0o666]), u, g)
            elif kind == "dangling":
                n = Node("l", 0o777, u, g, target="../nowhere" if rng.random() < .5 else "gone")
            elif kind == "loop":
                n = Node("l", 0o777, u, g, target=os.path.basename(p))
            elif kind == "lfile":
                n = Node("l", 0o777, u, g, target=os.path.relpath(rng.choice(files), os.path.dirname(p)))
            elif kind == "ldir":
                to = rng.choice(leaves)
                n = Node("l", 0o777, u, g, target=os.path.relpath(to, os.path.dirname(p)))
            else:
                n = Node("h", 0, 0, 0, target=rng.choice(files))
            made.append((p, n))
    return made


def build(work, made, user):
    """Makes the tree in the host folder work, with l, f and the folders
    other (a mount point) and x (for tar x)."""
    modes = []
    for path, n in made:
        full = os.path.join(work, path)
        if n.kind == "d":
            os.mkdir(full)
        elif n.kind == "f":
            with open(full, "wb") as fh:
                fh.write(n.content)
        elif n.kind == "p":
            os.mkfifo(full)
        elif n.kind == "l":
            os.symlink(n.target, full)
        elif n.kind == "h":
            os.link(os.path.join(work, n.target), full)
            continue
        os.lchown(full, n.uid, n.gid)
        if n.kind != "l":
            modes.append((full, n.mode))
    for full, mode in reversed(modes):
        os.chmod(full, mode)
    os.symlink("t", os.path.join(work, "l"))
    with open(os.path.join(work, "f"), "wb") as fh:
        fh.write(b"top\n")
    for d in ("other", "x"):
        os.mkdir(os.path.join(work, d))
    if user:
        for p in ("", "f", "l", "other", "x"):
            os.lchown(os.path.join(work, p), user, user)


def show_tree(tree):
    """The tree as a failure shows it, one entry a line."""
    lines = []
    for p in sorted(tree):
        n = tree[p]
        extra = " -> %s" % n.target if n.kind == "l" else " %d bytes" % n.size if n.kind == "f" else ""
        lines.append("      %s %s %04o %d:%d nlink %s%s" % (
            p, n.kind, n.mode, n.uid, n.gid, getattr(n, "nlink", "?"), extra))
    return "\n".join(lines)


# ---------------------------------------------------------------- the model

class Model:
    """The tree as the tools see it, for the user u (gid u, no other
    groups): lookups with their errors and permissions."""

    def __init__(self, tree, u):
        self.tree = dict(tree)
        self.u = u
        self.out, self.err = [], []

    def bits(self, n):
        if n.uid == self.u:
            return (n.mode >> 6) & 7
        if n.gid == self.u:
            return (n.mode >> 3) & 7
        return n.mode & 7

    def can(self, n, want):
        """want: 4 read, 2 write, 1 search/execute."""
        if self.u == 0:
            return True
        return self.bits(n) & want == want

    def resolve(self, path, follow=True, depth=0):
        """(real path, None) or (None, errno) for a path relative to /work:
        the folders on the way searched as the user, links followed on the
        way, at the end when follow is set or the path ends in '/'."""
        if depth > 40:
            return None, ELOOP
        slash = path.endswith("/")
        parts = [p for p in path.split("/") if p]
        cur = ""
        for i, part in enumerate(parts):
            last = i == len(parts) - 1
            if cur:
                d = self.tree[cur]
                if d.kind != "d":
                    return None, ENOTDIR
                if not self.can(d, 1):
                    return None, EACCES
            here = cur + "/" + part if cur else part
            if part == "..":
                here = os.path.dirname(cur)
                if not here:
                    return None, ENOENT  # out of /work: not in these trees
            n = self.tree.get(here)
            if n is None:
                return None, ENOENT
            if n.kind == "l" and (not last or follow or slash):
                base = os.path.dirname(here)
                real, e = self.resolve(os.path.join(base, n.target) if base else n.target, True, depth + 1)
                if e:
                    return None, e
                here = real
                n = self.tree[here]
            cur = here
        if slash and self.tree[cur].kind != "d":
            return None, ENOTDIR
        return cur, None

    def remove(self, path):
        n = self.tree.pop(path)
        parent = os.path.dirname(path)
        if parent:
            self.tree[parent].children.remove(os.path.basename(path))
        return n

    def add(self, path, n):
        self.tree[path] = n
        parent = os.path.dirname(path)
        if parent in self.tree and self.tree[parent].kind == "d":
            self.tree[parent].children.append(os.path.basename(path))

    def below(self, path):
        """path and everything below it, parents first."""
        yield path
        n = self.tree[path]
        if n.kind == "d":
            for c in list(n.children):
                yield from self.below(path + "/" + c)

    def rename(self, src, dst):
        for p in list(self.below(src)):
            n = self.tree.pop(p)
            self.tree[dst + p[len(src):]] = n
        parent = os.path.dirname(src)
        if parent:
            self.tree[parent].children.remove(os.path.basename(src))
        dparent = os.path.dirname(dst)
        if dparent:
            self.tree[dparent].children.append(os.path.basename(dst))

    def writable_dir(self, path):
        parent = os.path.dirname(path)
        return self.u == 0 or self.can(self.tree[parent] if parent else WORKDIR(self.u), 3)


def WORKDIR(u):
    """/work, or x in it: the user's own folder."""
    return Node("d", 0o755, u, u)


def mode_change(text):
    """(keep, set) for a mode expression, as the parser computes them."""
    if text[0] in "01234567":
        return 0, int(re.match("[0-7]*", text).group(0), 8)
    keep, bits, i = 0xFFFFFFFF, 0, 0
    while i < len(text):
        cls = 0
        while i < len(text) and text[i] in "ugoa":
            cls |= {"u": 0o100, "g": 0o10, "o": 0o1, "a": 0o111}[text[i]]
            i += 1
        cls = cls or 0o111
        op = text[i]
        i += 1
        perm = 0
        while i < len(text) and text[i] in "rwx":
            perm |= {"r": 4, "w": 2, "x": 1}[text[i]]
            i += 1
        clause = cls * perm
        if op == "=":
            keep &= 0xFFFF - cls * 7
            bits = (bits & (0xFFFF - cls * 7)) | clause
        elif op == "-":
            keep &= 0xFFFF - clause
        else:
            bits |= clause
        if i < len(text) and text[i] == ",":
            i += 1
    return keep, bits


TYPE_BITS = {"d": stat.S_IFDIR, "f": stat.S_IFREG, "l": stat.S_IFLNK, "p": stat.S_IFIFO}


def walk_tree(m, word, real, visit, opened):
    """The walk of chmod -R and chown -R: the operand (links followed), then
    every entry below it, a folder before its entries, links not followed.
    visit(path text, real path) is called for each; a folder is opened after
    its visit, and one the user can't open is handed to opened(path text),
    unless its own change failed and was said already (visit returns
    True)."""
    def go(text, path):
        failed = visit(text, path)
        n = m.tree[path]
        if n.kind != "d":
            return
        if not (m.can(n, 4) and m.can(n, 1)):
            if not failed:
                opened(text)
            return
        for c in list(n.children):
            go(text.rstrip("/") + "/" + c, path + "/" + c)
    go(word, real)


# The user and group files of the fixture root: root is 0 in both.
PASSWD, GROUP = "root:x:0:0::/:/bin/sh\n", "root:x:0:\n"
NAMES = {"root": 0}

ERR_2107 = {EPERM: "permission denied", ENOENT: "file not found", EACCES: "directory search permissions denied",
            ELOOP: "too many symbolic links"}


def change_tree(m, word, apply, prog, status):
    """chmod -R and chown -R alike: apply to every entry below the operand,
    then to the operand; a folder that can't be opened is said with
    status 1."""
    def cant_open(path_text):
        m.err.append("%s%s: directory search permissions denied" % (prog, path_text))
        status[0] = 1

    real, e = m.resolve(word)
    if e is None:
        walk_tree(m, word, real, apply, cant_open)
        apply(word, real)
    else:
        apply(word, None, e)
    return status[0]


def chown_model(m, word, args):
    """chown -R/chgrp -R: args holds the options and the owner operand."""
    group_only = args[0] == "chgrp"
    opts = "".join(a[1:] for a in args[1:] if a.startswith("-"))
    ids_text = [a for a in args[1:] if not a.startswith("-")][0]
    prog = "chgrp: " if group_only else "chown: "
    def number(name):
        return NAMES[name] if name in NAMES else int(name)

    if group_only:
        uid, gid, text = None, number(ids_text), ids_text
    else:
        o, _, g = ids_text.partition(":")
        uid, gid, text = number(o) if o else None, number(g), o
    status = [0]

    def apply(path_text, real, ns_errno=None):
        n = m.tree.get(real) if real else None
        cur = (n.uid, n.gid) if n else (None, None)
        new = (cur[0] if uid is None else uid, gid)
        if ns_errno or new != cur:
            ok = ns_errno is None and (m.u == 0 or (n.uid == m.u and new[0] == n.uid and new[1] in (n.gid, m.u)))
            if ok:
                n.uid, n.gid = new
            else:
                m.err.append("%s%s: %s" % (prog, path_text, ERR_2107.get(ns_errno or EPERM, "unknown error")))
                status[0] = 1
            if "c" in opts or "v" in opts:
                m.err.append("%s of %s changed to %s" % ("group" if group_only else "owner", path_text, text))
            return not ok
        elif "v" in opts:
            m.err.append("%s of %s changed to %s" % ("group" if group_only else "owner", path_text, text))
        return False

    return change_tree(m, word, apply, prog, status)


def chmod_model(m, word, args):
    opts = "".join(a[1:] for a in args[1:] if a.startswith("-"))
    text = [a for a in args[1:] if not a.startswith("-")][0]
    keep, bits = mode_change(text)
    status = [0]

    def line(path_text):
        m.err.append("mode of %s changed to %s" % (path_text, text))

    def apply(path_text, real, ns_errno=None):
        n = m.tree.get(real) if real else None
        old = (TYPE_BITS[n.kind] | n.mode) if n else 0
        new = (old & keep) | bits
        if ns_errno or new != old:
            if n is not None and n.kind == "l":
                # a link in the tree is left alone: nothing changes, so
                # only -v tells of it
                if "v" in opts:
                    line(path_text)
                return False
            failed = False
            if ns_errno is None and (m.u == 0 or n.uid == m.u):
                n.mode = new & 0o7777
            else:
                m.err.append("chmod: %s: %s" % (path_text, ERR_2107.get(ns_errno or EPERM, "unknown error")))
                status[0] = failed = 1
            if "c" in opts or "v" in opts:
                line(path_text)
            return failed
        elif "v" in opts:
            line(path_text)
        return False

    return change_tree(m, word, apply, "chmod: ", status)


ERR_DU = {EPERM: "permission denied", ENOENT: "file not found", EACCES: "directory search permissions denied",
          ENOTDIR: "a component of the path is not a directory", ELOOP: "too many symbolic links"}


def du_model(m, word, args):
    opts = "".join(a[1:] for a in args[1:] if a.startswith("-"))
    follow = "L" in opts
    seen = set()
    failed = [0]
    dev = [None]

    def walk(path_text, look, depth):
        real, e = m.resolve(look, follow=follow)
        if e:
            m.err.append("du: %s: %s" % (path_text, ERR_DU.get(e, "unknown error")))
            if depth == 1:
                failed[0] = 1
            return 0
        n = m.tree[real]
        if "x" in opts:
            if depth == 1:
                dev[0] = n.dev
            elif n.dev != dev[0]:
                return 0
        size = n.blocks // 2
        if n.kind == "d":
            if not (m.can(n, 4) and m.can(n, 1)):
                m.err.append("du: %s: directory search permissions denied" % path_text)
                failed[0] = 1
                return 0
            if path_text.endswith("/"):
                path_text = path_text[:-1]
            for c in n.children:
                size += walk(path_text + "/" + c, real + "/" + c, depth + 1)
            if "s" not in opts or depth == 1:
                m.out.append("%d\t%s" % (size, path_text))
            return size
        if n.nlink >= 2:
            if n.ino in seen:
                size = 0
            seen.add(n.ino)
        if "a" in opts or depth == 1:
            m.out.append("%d\t%s" % (size, path_text))
        return size

    walk(word, word, 1)
    return failed[0]


ERR_LS = {EPERM: "permission denied", ENOENT: "file not found", EACCES: "directory search permissions denied",
          ELOOP: "too many symbolic links"}


def ls_model(m, word, args):
    real, e = m.resolve(word, follow=False)
    if e:
        m.err.append("ls: %s: %s" % (word, ERR_LS.get(e, "unknown error")))
        return 255
    n = m.tree[real]
    if n.kind != "d":
        m.out.append(word)
        return 0
    status = 0
    queue = [(word, real)]
    first = True
    while queue:
        name, path = queue.pop(0)
        if not first:
            m.out.append("")
            m.out.append(name + ":")
        d = m.tree[path]
        if not m.can(d, 1) or not m.can(d, 4):
            m.err.append("ls: %s: directory search permissions denied" % name)
            status = 1
            first = False
            continue
        if not first:
            m.out.append("total %d" % sum(m.tree[path + "/" + c].blocks for c in d.children))
        first = False
        for c in sorted(d.children, key=lambda s: s.encode()):
            m.out.append(c)
        for c in d.children:
            if m.tree[path + "/" + c].kind == "d":
                queue.append((name + "/" + c, path + "/" + c))
    return status


ERR_RM = {EPERM: "permission denied", ENOENT: "file not found", EACCES: "permission denied",
          EISDIR: "is a directory", ENOTDIR: "a component of the path is not a directory",
          39: "directory is not empty", ELOOP: "too many symbolic links"}


def rm_model(m, word, args):
    status = [0]

    def report(p, e):
        m.err.append("rm: %s: %s" % (p, ERR_RM.get(e, "unknown error")))
        status[0] = 1

    def writable(n):
        if m.u == 0 or n.kind == "l":
            return True
        return ((n.uid == m.u and n.mode & 0o200) or (n.gid == m.u and n.mode & 0o020)
                or n.mode & 0o002)

    def remove(text, path):
        """text: the path as rm builds it, the parent's, '/', the name."""
        n = m.tree[path]
        if not writable(n):
            m.err.append('rm: remove write-protected file "%s"? ' % text)
            return
        if n.kind != "d":
            if m.writable_dir(path):
                m.remove(path)
            else:
                report(text, EACCES)
            return
        if not (m.can(n, 4) and m.can(n, 1)):
            report(text, EACCES)
            return
        for c in list(n.children):
            remove(text + "/" + c, path + "/" + c)
        if not m.writable_dir(path):
            report(text, EACCES)
        elif n.children:
            report(text, 39)
        else:
            m.remove(path)

    stripped = word.rstrip("/")
    if word.endswith("/"):
        real, e = m.resolve(word, follow=False)
        if e:
            report(word, e)
            return status[0]
        if m.tree[stripped].kind == "l":
            m.err.append("rm: %s: link to a directory, not followed" % word)
            return 1
    remove(word, stripped)
    return status[0]


ERR_CP = {EPERM: "permission denied", EACCES: "permission denied", ENOENT: "file not found",
          17: "file exists", ELOOP: "too many symbolic links", 36: "name too long",
          39: "directory is not empty", EISDIR: "is a directory",
          ENOTDIR: "a component of the path is not a directory"}


def copy_model(m, word, args, target):
    """cp -r, cp -rp and mv: word is the operand, target the last one."""
    move = args[0] == "mv"
    preserve = move or "p" in "".join(a for a in args[1:] if a.startswith("-"))
    prog = "mv: " if move else "cp: "
    mask = 0o7777 if preserve else 0o777 & ~UMASK
    status = [0]
    src = word[:-1] if word.endswith("/") else word

    def report(name, e):
        m.err.append("%s%s%s" % (prog, name + ": " if name else "", ERR_CP.get(e, "unknown error")))
        status[0] = 1

    def new(n, tpath):
        c = n.copy(mode=n.mode & mask if n.kind != "l" else 0o777)
        c.uid, c.gid = (n.uid, n.gid) if preserve and (m.u == 0 or (n.uid, n.gid) == (m.u, m.u)) else (m.u, m.u)
        if n.kind == "l":
            c.uid, c.gid = m.u, m.u
        m.add(tpath, c)
        return c

    def copy_tree(s, t):
        """An errno for the caller to report, else 0.  mv keeps a link in
        the tree a link; cp copies what it leads to, or the link when it
        leads nowhere."""
        real, e = m.resolve(s)
        if move:
            lreal, le = m.resolve(s, follow=False)
            if m.tree[lreal].kind == "l":
                e = ELOOP
        if e:
            lreal, le = m.resolve(s, follow=False)
            if le:
                return le
            ln = m.tree[lreal]
            c = ln.copy()
            c.uid, c.gid = m.u, m.u
            m.add(t, c)
            if move:
                unlink(s, lreal)
            return 0
        n = m.tree[real]
        if n.kind == "d":
            c = Node("d", 0o700, m.u, m.u)
            m.add(t, c)
            if not (m.can(n, 4) and m.can(n, 1)):
                return EACCES
            for name in list(n.children):
                r = copy_tree(s + "/" + name, t + "/" + name)
                if r:
                    report(t + "/" + name if r == 17 else s + "/" + name, r)
            c.mode = n.mode & mask
            if preserve and (m.u == 0 or (n.uid, n.gid) == (m.u, m.u)):
                c.uid, c.gid = n.uid, n.gid
            if move:
                if not m.writable_dir(real):
                    m.err.append("%srmdir '%s': permission denied" % (prog, s))
                    status[0] = 1
                elif n.children:
                    m.err.append("%srmdir '%s': directory is not empty" % (prog, s))
                    status[0] = 1
                else:
                    m.remove(real)
            return 0
        if n.kind == "f" and not m.can(n, 4):
            return EACCES
        new(n, t)
        if move:
            lreal, _ = m.resolve(s, follow=False)
            unlink(s, lreal)
        return 0

    def unlink(s, lreal):
        if m.writable_dir(lreal):
            m.remove(lreal)
        else:
            m.err.append("%sunlink '%s': permission denied" % (prog, s))
            status[0] = 1

    _, te = m.resolve(target)
    if te is None:
        raise AssertionError("the rows copy to a new name")
    # A name with a slash that is not there becomes a folder, and only a
    # folder: cp copies what the source leads to, mv moves the name itself.
    sreal, se = m.resolve(src, follow=not move)
    if target.endswith("/") and (se is None and m.tree[sreal].kind != "d" or se):
        report(target, ENOENT)
        return status[0]
    dest = target.rstrip("/")
    if move and not dest.startswith("other/"):
        lreal, le = m.resolve(src, follow=False)
        if le:
            report(src, le)
            return status[0]
        m.rename(lreal, dest)
        return status[0]
    r = copy_tree(src, dest)
    if r:
        report(target if r == 17 else src, r)
    return status[0]


def tar_model(m, word, args):
    """tar cf a.tar WORD, then tar xf a.tar -C x: the members tar c writes,
    made again in x by tar x as the same user."""
    real, e = m.resolve(word, follow=False)
    members = []
    links = {}
    failed = [0]

    def warn(what, name, e):
        m.err.append('Could not %s "%s": %s' % (what, name, os.strerror(e)))
        failed[0] = 1

    if e:
        warn("stat", word, e)
    else:
        def add(name, path, n):
            if n.kind == "f" and not m.can(n, 4):
                warn("open", name, EACCES)
                return
            # a folder met again through a link is a folder again, never a
            # hard link, which no reader could make
            if n.kind != "d" and n.nlink >= 2:
                if n.ino in links:
                    members.append((name, "hard", links[n.ino]))
                    return
                links[n.ino] = name
            members.append((name, n.kind, n))

        def walk(name, path):
            real2, e2 = m.resolve(path)
            if e2:
                add(name, path, m.tree[m.resolve(path, follow=False)[0]])
                return
            n = m.tree[real2]
            add(name, real2, n)
            if n.kind == "d" and not (m.can(n, 4) and m.can(n, 1)):
                warn("read directory", name, EACCES)
            elif n.kind == "d":
                for c in n.children:
                    walk(name.rstrip("/") + "/" + c, real2 + "/" + c)

        if m.tree[real].kind == "d":
            walk(word, real)
        else:
            add(word, real, m.tree[real])
    made = {}
    for name, kind, n in members:
        path = "x/" + re.sub("/+", "/", name).strip("/")
        parent = os.path.dirname(path)
        pn = m.tree.get(parent)
        what = {"hard": "create link", "d": "create directory", "l": "create symlink",
                "p": "mknod", "f": "create file"}[kind]
        shown = name.rstrip("/")
        if pn is None or pn.kind != "d":
            m.err.append('Could not %s "%s": No such file or directory' % (what, shown))
            continue
        if not m.can(pn, 3):
            m.err.append('Could not %s "%s": Permission denied' % (what, shown))
            continue
        if kind == "hard":
            first = made.get(n)
            if first is None:
                m.err.append('Could not create link "%s": No such file or directory' % shown)
                continue
            m.add(path, m.tree[first])
            continue
        c = n.copy(uid=m.u, gid=m.u)
        if kind == "p" and m.u == 0:
            c.uid, c.gid = n.uid, n.gid
        m.add(path, c)
        made[name] = path
    m.out.append("%d 0" % failed[0])
    return 0


# ---------------------------------------------------------------- rows

def nlinks(tree):
    """The link count of every entry of a modelled tree."""
    names = {}
    for n in tree.values():
        names[id(n)] = names.get(id(n), 0) + 1
    out = {}
    for p, n in tree.items():
        if n.kind == "d":
            out[p] = 2 + sum(1 for c in n.children if tree[p + "/" + c].kind == "d")
        else:
            out[p] = names[id(n)]
    return out


def compare(want, got, blocks_from):
    """Lines telling where the tree got differs from the tree wanted."""
    problems = []
    counts = nlinks(want)
    for p in sorted(set(want) | set(got)):
        w, g = want.get(p), got.get(p)
        if w is None:
            problems.append("%s: there, should not be" % p)
            continue
        if g is None:
            problems.append("%s: missing" % p)
            continue
        diffs = []
        kind = w.kind
        if kind != g.kind:
            diffs.append("type %s, expected %s" % (g.kind, kind))
        else:
            if kind != "l" and g.mode != w.mode:
                diffs.append("mode %04o, expected %04o" % (g.mode, w.mode))
            if (g.uid, g.gid) != (w.uid, w.gid):
                diffs.append("owner %d:%d, expected %d:%d" % (g.uid, g.gid, w.uid, w.gid))
            if g.nlink != counts[p]:
                diffs.append("link count %d, expected %d" % (g.nlink, counts[p]))
            if kind == "f" and g.content != w.content:
                diffs.append("%d bytes, expected %d%s" % (g.size, w.size, "" if g.size != w.size else " (other bytes)"))
            if kind == "l" and g.target != w.target:
                diffs.append("link to %r, expected %r" % (g.target, w.target))
            if p in blocks_from and w.blocks is not None and w.ino == g.ino and g.blocks != w.blocks:
                diffs.append("%d blocks, expected %d" % (g.blocks, w.blocks))
        if diffs:
            problems.append("%s: %s" % (p, ", ".join(diffs)))
    return problems


def norm_paths(lines):
    """Message lines with the folder separators of their paths made single
    and a path's trailing '/' left out: how tar's walk joins a folder's name
    to its entries' names is its own."""
    return [re.sub(r"/(?=[ :\"']|$)", "", re.sub("/+", "/", line)) for line in lines]


class Row:
    def __init__(self, command, word, user, seed, kind, target=None, mount=False):
        self.command, self.word, self.user, self.seed, self.mount = command, word, user, seed, mount
        self.kind, self.target = kind, target
        self.want = None

    def prepare(self, paths):
        work = paths["work"]
        for name, text in (("passwd", PASSWD), ("group", GROUP)):
            with open(os.path.join(paths["root"], "system/etc", name), "w") as fh:
                fh.write(text)
        made = make_tree(self.seed)
        build(work, made, self.user)
        before = snapshot(work, ["t", "l", "f"])
        self.before = before
        m = Model(before, self.user)
        # every path of the tree as the tool finds it, as its own node
        for p, n in list(m.tree.items()):
            c = Node(n.kind, n.mode, n.uid, n.gid, n.size, n.content, n.target, n.ino, n.blocks)
            c.nlink, c.dev = n.nlink, n.dev
            c.children = list(n.children) if n.children is not None else None
            m.tree[p] = c
        shared = {}
        for p, n in list(m.tree.items()):  # hard links: one node for one file
            if n.kind == "f":
                m.tree[p] = shared.setdefault(n.ino, n)
        args = self.args()
        tool = {"chown": chown_model, "chgrp": chown_model, "chmod": chmod_model, "du": du_model,
                "ls": ls_model, "rm": rm_model}.get(args[0])
        if args[0] in ("cp", "mv"):
            status = copy_model(m, self.word, args, self.target)
        elif args[0] == "tar":
            m.tree["x"] = WORKDIR(self.user)
            status = tar_model(m, self.word, args)
        elif self.mount:
            # The first folder in t (in byte order) has a file system of its
            # own mounted on it, for this run only: du sees an empty folder
            # on another device, the tree afterwards is as it was.
            kept = dict(m.tree)
            top = m.tree["t"]
            point = "t/" + sorted((c for c in top.children if m.tree["t/" + c].kind == "d"), key=str.encode)[0]
            for p in list(m.below(point)):
                del m.tree[p]
            mounted = Node("d", 0o755, 0, 0, blocks=0)
            mounted.nlink, mounted.dev = 2, "mounted"
            m.tree[point] = mounted
            status = tool(m, self.word, args)
            m.tree = kept
        else:
            status = tool(m, self.word, args)
        self.want = m
        self.status = status
        return {"after": lambda: self.after(work)}

    def regions(self):
        if self.kind == "tar":
            return ["x"]
        if self.target and self.target.startswith("other/"):
            return ["t", "l", "f", "other.after"]
        return ["t", "l", "f", "u"]

    def after(self, work):
        got = snapshot(work, self.regions())
        want = {}
        for p, n in self.want.tree.items():
            if p == "x" or p.startswith("x/"):
                if self.kind == "tar":
                    want[p] = n
            elif self.kind == "tar":
                continue
            elif p.startswith("other/"):
                want["other.after/" + p[6:]] = n
            else:
                want[p] = n
        if self.kind == "tar":
            want.pop("x")
            got.pop("x", None)
        elif "other.after" in got:
            got.pop("other.after")
        problems = compare(want, got, self.before)
        if problems:
            return "%d entries differ from the model:\n    %s\n%s" % (
                len(problems), "\n    ".join(problems[:20]), self.shown())
        return None

    def check_out(self, got):
        want = "".join(line + "\n" for line in self.want.out).encode()
        return None if got == want else "got %r\n      expected %r\n%s" % (got[:1500], want[:1500], self.shown())

    def check_err(self, got):
        lines = got.decode(errors="replace").split("\n")
        if self.kind == "rm":
            # the questions end in no newline: each is followed by what comes next
            lines = re.split(r"(?<=\? )|\n", got.decode(errors="replace"))
        lines = [x for x in lines if x]
        want = list(self.want.err)
        if self.kind == "tar":
            ok = norm_paths(lines) == norm_paths(want)
        else:
            ok = lines == want
        return None if ok else "got %r\n      expected %r\n%s" % (lines[:40], want[:40], self.shown())

    def shown(self):
        return "    the tree before (seed %d):\n%s" % (self.seed, show_tree(self.before))

    def check_status(self, got):
        return None if got == self.status else "%d, expected %d (seed %d)" % (got, self.status, self.seed)

    def case(self):
        args = self.command.format(w=self.word)
        kw = {}
        if self.kind == "tar":
            argv = ["/usr/bin/sh", "-c", 'tar cf /work/a.tar %s; c=$?; tar xf /work/a.tar -C /work/x; echo "$c $?"'
                    % self.word]
            kw["root_setup"] = HOST_SHELL_SETUP
        else:
            argv = args.split()
        if self.mount:
            kw["root_setup"] = ('point=$(find $ROOT/work/t -mindepth 1 -maxdepth 1 -type d | LC_ALL=C sort | head -n 1)'
                                ' && mount -t tmpfs -o mode=755 none "$point"')
        if self.target and self.target.startswith("other/"):
            kw["root_setup"] = "mount -t tmpfs none $ROOT/work/other"
            kw["root_after"] = "cp -a $ROOT/work/other $ROOT/work/other.after"
        if self.kind == "tar":
            args = "tar cf a.tar %s; tar xf a.tar -C x" % self.word
        name = "%s%s as %s (seed %d)" % (args, " with a mount inside t" if self.mount else "",
                                         "root" if not self.user else "uid %d" % self.user, self.seed)
        return case(argv, sandbox=True, uid=self.user or None, prepare=self.prepare,
                    out=self.check_out, err=self.check_err, status=self.check_status,
                    name=name, timeout=60, **kw)

    def args(self):
        return self.command.format(w=self.word).split()


# command (the operand as {w}), its kind, and the last operand of cp and mv
COMMANDS = [
    ("chown -R 0:0 {w}", "own", None),
    ("chgrp -Rc 0 {w}", "own", None),
    ("chown -Rhv 1000:1000 {w}", "own", None),
    ("chgrp -R 2000 {w}", "own", None),
    ("chown -Rv root:root {w}", "own", None),
    ("chown -R :0 {w}", "own", None),
    ("chgrp -R root {w}", "own", None),
    ("chmod -R 700 {w}", "mode", None),
    ("chmod -Rc u+rwx,go-w {w}", "mode", None),
    ("cp -r {w} u", "copy", "u"),
    ("cp -rp {w} u", "copy", "u"),
    ("cp -r {w} u/", "copy", "u/"),
    ("mv {w} u", "copy", "u"),
    ("mv {w} u/", "copy", "u/"),
    ("mv {w} other/u", "copy", "other/u"),
    ("rm -r {w}", "rm", None),
    ("du -a {w}", "du", None),
    ("du -aL {w}", "du", None),
    ("du -s {w}", "du", None),
    ("du -ax {w}", "du", None),
    ("du -a {w} (a mount inside)", "du", None),
    ("du -ax {w} (a mount inside)", "du", None),
    ("tar", "tar", None),
    ("ls -R {w}", "ls", None),
]
SEEDS = (1, 2)

rows = []
for command, kind, target in COMMANDS:
    for word in FORMS:
        for user in USERS:
            for seed in SEEDS:
                s = seed * 1000 + len(rows)
                rows.append(Row(command.replace(" (a mount inside)", ""), word, user, s, kind, target,
                                mount="mount inside" in command))
run([r.case() for r in rows])
