import os

from harness import case, run


def machine(bindir):
    with open(os.path.join(bindir, "uname"), "rb") as f:
        head = f.read(20)
    return {0xB7: "aarch64", 0x3E: "x86_64"}[head[18]]


import sys
BIN = sys.argv[sys.argv.index("--bin") + 1]
MACH = machine(BIN)
u = os.uname()
# The sandbox's own host and domain names, set before the tool runs.
NAMES = "hostname qorbox && domainname qordomain"


def s(args, **kw):
    return case(args, sandbox=True, root_setup=kw.pop("setup_names", NAMES), **kw)


LONG = "h" * 65
run([
    s("uname", out="Linux\n"),
    s("uname foo", out="Linux\n"),
    s("uname -x", out="Linux\n"),
    s("uname -n", out="qorbox\n"),
    s("uname -m -s", out="Linux %s\n" % MACH),
    s("uname -ms", out="Linux %s\n" % MACH),
    s("uname -a", out=lambda got: None if got.startswith(b"Linux qorbox ") and
      got.endswith((" %s\n" % MACH).encode()) else "unexpected %r" % got),
    s("uname -ap", out=lambda got: None if got.startswith(b"Linux qorbox ") and
      got.endswith((" %s unknown\n" % MACH).encode()) else "unexpected %r" % got),
    s("uname -pa", out=lambda got: None if got.endswith((" %s\n" % MACH).encode()) and
      b"unknown" not in got else "unexpected %r" % got),
    s("uname -p", out="unknown\n"),
    s("uname - x", out="Linux\n"),
    s("arch", out="%s\n" % MACH),
    s("arch -x", out="%s\n" % MACH),
    s("hostname", out="qorbox\n"),
    s("hostname", out="renamed\n", name="hostname sets the name",
      setup_names="chroot $ROOT /bin/hostname renamed"),
    s("hostname " + LONG, err="name too long\n", status=1),
    s("hostname other", uid=2000, err="must be superuser\n", status=1),
    s("domainname", out="qordomain\n"),
    s("domainname", out="(none)\n", setup_names="true", name="domainname unset"),
    s("domainname", out="newdom\n", name="domainname sets the name",
      setup_names="chroot $ROOT /bin/domainname newdom"),
    s("domainname " + LONG, err="name too long\n", status=1),
    s("domainname other", uid=2000, err="must be superuser\n", status=1),
])
