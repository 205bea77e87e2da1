#!/usr/bin/env bash
# ls beside GNU ls and busybox ls: ls -l of a directory of 100000 files,
# ls -R of a deep and of a bushy tree, and the column layout of 100000
# names on a terminal: median wall and processor seconds, and the ratios
# ours / peer (below 1 is faster).
# With -R each listed directory begins with a total line, which needs the
# block counts of its entries, so ls examines every entry where GNU ls -R
# without -l or -s reads only the directories: the -sR row is the one where
# both do the same work.  The column row goes through a pseudo-terminal,
# which takes most of its time.
#   bench/ls.sh [BINDIR]     (default build/bin; RUNS=N runs, default 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
echo "making the fixtures in $work ..."
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def files(d, n):
    for i in range(n):
        open(os.path.join(d, "file%02d" % i), "w").close()
flat = os.path.join(work, "flat")
os.mkdir(flat)
for i in range(100000):
    open(os.path.join(flat, "f%06d" % i), "w").close()
# A chain of 300 directories, 30 files on each level.
d = os.path.join(work, "deep")
os.mkdir(d)
for i in range(300):
    d = os.path.join(d, "level%d" % i)
    os.mkdir(d)
    files(d, 30)
# Six levels of five subdirectories, 10 files in each directory.
def grow(d, levels):
    files(d, 10)
    if levels:
        for j in range(5):
            s = os.path.join(d, "sub%d" % j)
            os.mkdir(s)
            grow(s, levels - 1)
os.mkdir(os.path.join(work, "bushy"))
grow(os.path.join(work, "bushy"), 6)
PY
impls=("ours=$bin/ls" "$(gnu_of /bin/ls)" "$(busybox_of ls)")
ls_form() { echo "env LC_ALL=C TZ=UTC {} $*"; }
header ours gnu busybox
side_by_side "ls -l, 100000 files" "$(ls_form -l "'$work/flat'")" "${impls[@]}"
side_by_side "ls -R, 300 levels" "$(ls_form -R "'$work/deep'")" "${impls[@]}"
side_by_side "ls -lR, 300 levels" "$(ls_form -lR "'$work/deep'")" "${impls[@]}"
side_by_side "ls -R, 19531 directories" "$(ls_form -R "'$work/bushy'")" "${impls[@]}"
side_by_side "ls -sR, 19531 directories" "$(ls_form -sR "'$work/bushy'")" "${impls[@]}"
side_by_side "columns (pty), 100000 names" \
    "python3 '$here/tests/listing/ls.py' --on-terminal 80 $(ls_form "'$work/flat'")" "${impls[@]}"
