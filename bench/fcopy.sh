#!/usr/bin/env bash
# fcopy of 1 GiB (page-cached) beside GNU cp and busybox cp, onto a new
# file and over an existing one, each run after the last one's write-back
# (sync): median wall and processor seconds, and the ratios ours / peer
# (below 1 is faster).  Every copy is checked.
#   bench/fcopy.sh [BINDIR]   (default build/bin; RUNS=N runs, default 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
random_file "$work/in" 1G
impls=("ours=$bin/fcopy" "$(gnu_of /bin/cp)" "$(busybox_of cp)")
header ours gnu busybox
after_each="cmp '$work/in' '$work/out'"
for target in "a new" "an existing"; do
    if [ "$target" = "a new" ]; then
        before_each="rm -f '$work/out' && sync"
    else
        before_each=": > '$work/out' && sync"
    fi
    side_by_side "fcopy 1G onto $target file" "{} '$work/in' '$work/out'" "${impls[@]}"
done
