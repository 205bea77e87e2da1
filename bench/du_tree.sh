#!/usr/bin/env bash
# du -s of a tree of 100,000 files beside GNU du and busybox du: median wall
# and processor seconds, and the ratios ours / peer (below 1 is faster).
# The tree is built in the scratch directory: 10 top directories, each with
# 10 subdirectories of 1000 empty files, plus one chain 40 directories deep.
#   bench/du_tree.sh [BINDIR]     (default build/bin; RUNS=N runs, default 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
python3 - "$work/tree" <<'PY'
import os, sys
top = sys.argv[1]
for i in range(10):
    for j in range(10):
        d = os.path.join(top, "a%d" % i, "b%d" % j)
        os.makedirs(d)
        for k in range(1000):
            open(os.path.join(d, "f%04d" % k), "w").close()
deep = os.path.join(top, *["deep%02d" % n for n in range(40)])
os.makedirs(deep)
PY
du -s "$work/tree" > /dev/null # warm the caches once
header ours gnu busybox
side_by_side "du -s, 100,000 files" "{} -s '$work/tree'" "ours=$bin/du" "$(gnu_of /usr/bin/du)" "$(busybox_of du)"
