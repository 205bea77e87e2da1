#!/usr/bin/env bash
# dd: 1 GiB in blocks of 1 MiB (bs=1048576: this dd takes no k or M), beside GNU dd and busybox dd,
# file to file and from a pipe to /dev/null; and cat of the same GiB into a pipe to a second cat.
# Each row prints the median wall and processor seconds and the ratios ours / peer (below 1 is
# faster); in dd's rows of a pipe the processor seconds are dd's own, not cat's, and in cat's
# those of both cats.  The time of a pipe is mostly where the scheduler puts the two programs,
# and how soon it wakes each: each pipe is also timed with both on one core and on two fixed
# cores, where that placement is the same for every implementation, and there the processor
# time is the measure.
#   bench/dd.sh [BINDIR]   (default build/bin; RUNS=N runs, default 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"

random_file "$work/in" 1G
impls=("ours=$bin/dd" "$(gnu_of /usr/bin/dd)" "$(busybox_of dd)")

# One copy first, untimed: the first large write after the input was made
# pays for the kernel's making room, which no dd should be charged with.
dd if="$work/in" of="$work/out" bs=1048576 2> /dev/null && rm -f "$work/out" && sync
header ours gnu busybox
# The file row checks each copy, and the next run does not pay for this
# one's write-back.
after_each="cmp '$work/in' '$work/out' && rm -f '$work/out' && sync"
side_by_side "file to file" "{} if='$work/in' of='$work/out' bs=1048576" "${impls[@]}"
after_each=
side_by_side "from a pipe to /dev/null" "cat '$work/in' | $part {} of=/dev/null bs=1048576" "${impls[@]}"
if ! command -v taskset > /dev/null; then
    exit 0
fi
# The last two cores of this process's: the fixed places of the pinned rows.
cores=($(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }'))
one=${cores[-1]}
two=${cores[-2]:-$one}
side_by_side "the same on one core" \
    "taskset -c $one cat '$work/in' | taskset -c $one $part {} of=/dev/null bs=1048576" "${impls[@]}"
side_by_side "the same on two cores" \
    "taskset -c $one cat '$work/in' | taskset -c $two $part {} of=/dev/null bs=1048576" "${impls[@]}"

echo
impls=("ours=$bin/cat" "$(gnu_of /usr/bin/cat)" "$(busybox_of cat)")
header ours gnu busybox
side_by_side "cat to a pipe" "{} '$work/in' | {}" "${impls[@]}"
side_by_side "the same on one core" "taskset -c $one {} '$work/in' | taskset -c $one {}" "${impls[@]}"
side_by_side "the same on two cores" "taskset -c $one {} '$work/in' | taskset -c $two {}" "${impls[@]}"
