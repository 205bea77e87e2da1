"""The passing names that cp, install, ln -f and uudecode make beside a
target they replace, where the system's random source fails and where
every name tried is taken."""

import os
import re

from harness import case, run

# Run once under strace to find which call of `calls` makes the first
# passing name (the first with the name, counted among its own kind), the
# scene put back, then again with getrandom failing and that call and every
# later one of its kind answering "file exists": the tool's status and how
# many names it tried, all different.  getrandom fails in both runs, so that
# calls made only then (qemu-user reads /dev/urandom in its place) are
# counted too.  The trace is gone after.
TAKEN = r"""
strace -qq -o trace -e trace={calls},getrandom -e inject=getrandom:error=ENOSYS {command} 2>/dev/null
call=$(grep -m 1 '"[^"]*\.{tag}-' trace | cut -d'(' -f1)
n=$(grep "^$call(" trace | grep -n '"[^"]*\.{tag}-' | head -n 1 | cut -d: -f1)
[ -n "$n" ] || exit 90
{restore}
ASAN_OPTIONS=${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0 strace -qq -o trace -e trace=$call,getrandom \
    -e inject=$call:error=EEXIST:when=$n+ -e inject=getrandom:error=ENOSYS {command}
echo "status $?"
grep -o '\.{tag}-[0-9]*-[A-Za-z0-9]*' trace | sort -u | wc -l
rm trace
"""


def no_passing_names(work):
    left = [n for root, dirs, files in os.walk(work) for n in dirs + files
            if re.match(r"\.(cp|mv|install|ln|uudecode|tar)-", n)]
    return "passing names left: %s" % left if left else None


def all_taken(tool, command, tag, restore, err, files, expect, calls="open,openat"):
    script = TAKEN.format(calls=calls, command=command, tag=tag, restore=restore)
    return case(["sh", "-c", script], out="status 1\n1000\n", err=err, files=files, expect=expect,
                check=no_passing_names, timeout=60, name="%s: every passing name taken" % tool)


UU = "begin 644 t\n#86)C\n`\nend\n"

cases = [
    all_taken("cp", "cp src d/t", "cp", "printf old > d/t",
              "cp: every temporary name tried in 'd/' was taken\n",
              {"src": "new", "d/t": "old"}, {"d/t": "old"}),
    all_taken("install", "install src t", "install", "printf old > t",
              "install: every temporary name tried in './' was taken\n",
              {"src": "new", "t": "old"}, {"t": "old"}),
    all_taken("ln -f", "ln -sf a t", "ln", "rm t && printf old > t",
              "ln: every temporary name tried in './' was taken\n",
              {"t": "old"}, {"t": "old"}, calls="symlink,symlinkat"),
    all_taken("uudecode", "uudecode in", "uudecode", "printf old > t",
              # the folder of the file the name leads to, which may be named in full
              re.compile(r"every temporary name tried in '(\./|/.*/work/)' was taken\n"),
              {"in": UU, "t": "old"}, {"t": "old"}),
]
run(cases)
