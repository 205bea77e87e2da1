#!/usr/bin/env bash
# dd: 1 GiB in blocks of 1 MiB (bs=1048576: this dd takes no k or M), beside GNU dd and busybox dd,
# file to file and from a pipe to /dev/null.  Each row runs every dd RUNS times, the programs taking
# turns, and prints the median seconds and the ratios ours / peer (below 1 is faster).  The time of
# a pipe is mostly where the scheduler puts cat and dd, and how soon it wakes each: the pipe is
# also timed with both on one core and on two fixed cores, where that placement is the same for
# every dd.
#   bench/dd.sh [BINDIR] [RUNS]   (default build/bin, 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
runs=${2:-5}

head -c 1G /dev/urandom > "$work/in"
cat "$work/in" > /dev/null # into the page cache
sync
impls=(ours gnu)
declare -A prog=([ours]="$bin/dd" [gnu]=/usr/bin/dd)
if command -v busybox > /dev/null; then
    impls+=(busybox)
    prog[busybox]="busybox dd"
fi

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# One run of a row with the given dd; the file row checks its copy.
run_once() { # row, dd
    case $1 in
    file)
        # shellcheck disable=SC2086
        secs $2 if="$work/in" of="$work/out" bs=1048576
        cmp "$work/in" "$work/out"
        rm -f "$work/out"
        sync # the next run does not pay for this one's write-back
        ;;
    pipe)
        secs sh -c "cat '$work/in' | $2 of=/dev/null bs=1048576"
        ;;
    pipe1)
        secs sh -c "taskset -c $one cat '$work/in' | taskset -c $one $2 of=/dev/null bs=1048576"
        ;;
    pipe2)
        secs sh -c "taskset -c $one cat '$work/in' | taskset -c $two $2 of=/dev/null bs=1048576"
        ;;
    esac
}

printf '%-26s' row
for i in "${impls[@]}"; do printf ' %9s' "$i"; done
printf '  %s\n' "ours/peer"
rows=(file pipe)
if command -v taskset > /dev/null; then
    # The last two cores of this process's: the fixed places of the pinned rows.
    cores=($(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
        awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }'))
    one=${cores[-1]}
    two=${cores[-2]:-$one}
    rows+=(pipe1 pipe2)
fi
for row in "${rows[@]}"; do
    declare -A times=()
    for ((r = 0; r < runs; ++r)); do
        order=("${impls[@]}")
        ((r % 2)) && order=($(printf '%s\n' "${impls[@]}" | tac))
        for i in "${order[@]}"; do
            times[$i]+="$(run_once "$row" "${prog[$i]}") "
        done
    done
    declare -A med=()
    for i in "${impls[@]}"; do med[$i]=$(tr ' ' '\n' <<< "${times[$i]}" | grep . | median); done
    case $row in
    file) printf '%-26s' "file to file" ;;
    pipe) printf '%-26s' "from a pipe to /dev/null" ;;
    pipe1) printf '%-26s' "the same on one core" ;;
    pipe2) printf '%-26s' "the same on two cores" ;;
    esac
    for i in "${impls[@]}"; do printf ' %8.3fs' "${med[$i]}"; done
    for i in "${impls[@]:1}"; do printf '  %s %.2f' "$i" "$(echo "${med[ours]} / ${med[$i]}" | bc -l)"; done
    echo
    unset times med
done
