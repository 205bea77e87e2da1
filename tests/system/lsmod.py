from harness import HOST_SHELL_SETUP, OWN_PROC_SELF, Dir, case, run

HEADER = "Module                  Size  Used by\n"
MALFORMED = "lsmod: malformed line in /proc/modules\n"
NO_PROC = "/proc not mounted or kernel with no module support\n"
MODULES = ("nf_tables 249856 3 nft_ct,nft_chain_nat, Live 0xffffffffc0a00000\n"
           "nft_ct 24576 1 - Live 0xffffffffc0900000\n"
           "ext4 1015808 2 a,b Live 0xffffffffc0800000\n")
LISTED = ("nf_tables             249856  3 nft_ct,nft_chain_nat\n"
          "nft_ct                 24576  1 \n"
          "ext4                 1015808  2 a,b\n")


def ls(modules, **kw):
    return case("lsmod", proc={} if modules is None else {"modules": modules}, sandbox=True, **kw)


# Two thousand modules: 84 kB, more than one read takes.
MANY = "".join("m%04d 16384 %d m%04d, Live 0x%016x\n" % (i, i % 3, i + 1, i) for i in range(2000))

cases = [
    ls(MODULES, out=HEADER + LISTED),
    case("lsmod -x extra", proc={"modules": MODULES}, sandbox=True, out=HEADER + LISTED,
         name="arguments are ignored"),
    ls("", out=HEADER),
    ls(None, err=NO_PROC, status=1),
    case(["/usr/bin/sh", "-c", "lsmod >/dev/full"], proc={"modules": MODULES}, sandbox=True,
         root_setup=HOST_SHELL_SETUP + "; " + OWN_PROC_SELF, err="lsmod: write error: no space left on device/quota exceeded\n", status=1,
         name="a list that can't be written fails"),
    case("lsmod", proc={"modules/": Dir()}, sandbox=True, out=HEADER,
         err="lsmod: can't read /proc/modules\n", status=1, name="a failed read is not an empty list"),
    ls("a_very_long_module_name_that_overflows 16384 0 - Live 0x0\n",
       out=HEADER + "a_very_long_module_name16384_o0 \n", name="the size overwrites a long name"),
    ls("huge 123456789012345678901234567890 0 - Live 0x0\n",
       out=HEADER + "3456789012345678901234567890  0 \n", name="a size wider than its column is cut"),
    ls("x 1 0 -\n", status=1, out=HEADER, err=MALFORMED, name="a line without the state field's blank"),
    ls("x 1 0", status=1, out=HEADER, err=MALFORMED, name="a last line without its fields"),
    ls("\n", status=1, out=HEADER, err=MALFORMED, name="an empty line"),
    ls("good 100 0 - Live 0x0\nbad line\nafter 100 0 - Live 0x0\n",
       out=HEADER + "good                     100  0 \n", status=1, err=MALFORMED,
       name="a malformed line ends the list with the lines before it shown"),
    ls("x 100 0 users_without_comma Live 0x0\n", out=HEADER + "x                        100  0 users_without_comma\n"),
    ls("x 100 12 a,b,, Live 0x0\n", out=HEADER + "x                        100  12 a,b,\n",
       name="only one trailing comma is removed"),
    ls(MANY, out=HEADER + "".join("m%04d                  16384  %d m%04d\n" % (i, i % 3, i + 1)
                                   for i in range(2000)),
       name="every module of a long list"),
    ls(MANY + "x 1 0", status=1, err=MALFORMED, out=HEADER + "".join(
        "m%04d                  16384  %d m%04d\n" % (i, i % 3, i + 1) for i in range(2000)),
       name="a malformed line after a long list"),
    ls("x" * 70000 + " 1 0 - Live 0x0\n", status=1, out=HEADER, err=MALFORMED,
       name="a line longer than any module's"),
]
run(cases)
