#!/usr/bin/env bash
# tar beside GNU tar and busybox tar: creating and extracting a tree of
# 10,000 small files, and one 1 GiB file: median wall and processor seconds,
# and the ratios ours / peer (below 1 is faster).
#   bench/tar.sh [BINDIR]     (default build/bin; RUNS=N runs, default 5; set
#                              TMPDIR to choose the disk, a tmpfs gives the
#                              steadiest numbers)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
cd "$work"
mkdir -p small big
for d in $(seq 0 99); do
    mkdir small/d$d
    for f in $(seq 0 99); do
        printf 'file %d of directory %d\n' "$f" "$d" > small/d$d/f$f
    done
done
random_file big/one 1G
for tree in small big; do
    tar cf $tree.tar $tree # what every tar extracts
done
impls=("ours=$bin/tar" "$(gnu_of /bin/tar)" "$(busybox_of tar)")
header ours gnu busybox
for tree in small big; do
    before_each="rm -f '$work/made.tar'"
    side_by_side "$tree: create" "{} cf '$work/made.tar' $tree" "${impls[@]}"
    before_each="rm -rf '$work/out' && mkdir '$work/out'"
    side_by_side "$tree: extract" "{} xf '$work/$tree.tar' -C '$work/out'" "${impls[@]}"
done
