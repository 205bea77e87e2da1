#!/bin/sh
# du -s of a tree of 100,000 files: ours against GNU du on the same tree.
#   bench/du_tree.sh [BINDIR]     (default: build/bin; RUNS=N runs, default 5)
# Prints the best wall time of each over the runs and exits
# with 1 when ours is slower.  The tree is built in a scratch directory
# under ${TMPDIR:-/tmp}: 10 top directories, each with 10 subdirectories of
# 1000 empty files, plus one chain 40 directories deep.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bindir=${1:-$here/build/bin}
runs=${RUNS:-5}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/du-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
python3 - "$scratch/tree" <<'PY'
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
best() {
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - t)
print("%.3f" % min(times))
PY
}
du -s "$scratch/tree" >/dev/null   # warm the caches once
gnu=$(best du -s "$scratch/tree")
ours=$(best "$bindir/du" -s "$scratch/tree")
echo "GNU du -s: ${gnu}s   du -s: ${ours}s   (best of $runs)"
python3 -c "import sys; sys.exit(0 if float(sys.argv[2]) <= float(sys.argv[1]) else 1)" "$gnu" "$ours"
