#!/usr/bin/env bash
# tail: the last lines of a large file (a seek, so the time must not grow
# with the file) and the last 1,000,000 lines of a pipe, beside GNU tail and
# busybox tail: median wall and processor seconds (in the pipe, tail's
# own), and the ratios ours / peer (below 1 is faster).
#   bench/tail.sh [BINDIR]   (default build/bin; RUNS=N runs, default 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
impls=("ours=$bin/tail" "$(gnu_of /usr/bin/tail)" "$(busybox_of tail)")
header ours gnu busybox
# Files of 1 MiB and 1 GiB, sparse but for 1000 lines at their end.
for size in 1M 1G; do
    f=$work/file-$size
    truncate -s "$size" "$f"
    seq 1 1000 >> "$f"
    side_by_side "tail -n 10, file of $size" "{} -n 10 '$f'" "${impls[@]}"
done
# 3,000,000 lines through a pipe, of which the last 1,000,000 are kept.
seq 1 3000000 | sed 's/$/ some text to make a line of ordinary length/' > "$work/lines"
cat "$work/lines" > /dev/null
# busybox's tail takes half a minute for this one: it is left out.
side_by_side "tail -n 1000000 of a pipe" "cat '$work/lines' | $part {} -n 1000000" "${impls[@]:0:2}" busybox=
cmp <(cat "$work/lines" | "$bin/tail" -n 1000000) <(tail -n 1000000 "$work/lines")
