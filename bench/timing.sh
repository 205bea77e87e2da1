# Sourced by the bench scripts: the one way they time commands and set our
# tools beside the peers'.
#   bin: the tools under test (the script's first argument, default build/bin)
#   work: a scratch directory, removed at exit (under TMPDIR, default /tmp)
#   runs: how many times each command runs (RUNS, default 5)
#   part: put before the one program of a pipeline whose processor time is
#         to be counted, in place of the whole command's (see measure); that
#         program's standard error is dropped
#   held: with FREE_MEMORY=1 in the environment, the setting that
#         free_memory.py changed for the run (for a virtual machine that
#         hands freed memory back to its host at once), put back at exit;
#         empty without it, and the machine's settings are left alone
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
free_memory="$(dirname "${BASH_SOURCE[0]}")/free_memory.py"
held=
if [ "${FREE_MEMORY:-0}" = 1 ]; then
    held=$(python3 "$free_memory" hold)
fi
trap 'rm -rf "$work"; [ -z "$held" ] || python3 "$free_memory" release "$held"' EXIT
runs=${RUNS:-5}
part="bash -c 'TIMEFORMAT=%3U:%3S; { time \"\$@\" 2> /dev/null; } 2> $work/.part' part"

# measure COMMAND: one run of the shell command with its output dropped,
# printed as "WALL CPU": the seconds from start to end, and the processor
# seconds (user and system) that it and its children took, or those of the
# program behind $part when the command has one; both as the shell's time
# counts them, to the millisecond.  A command that fails is said on
# standard error, and so fails.
measure() {
    rm -f "$work/.part"
    local TIMEFORMAT='%3R %3U:%3S' report
    if ! { time sh -c "$1" > /dev/null 2>&1; } 2> "$work/.time"; then
        echo "failed: $1" >&2
        return 1
    fi
    read -r wall report < "$work/.time"
    [ -s "$work/.part" ] && report=$(cat "$work/.part")
    awk -F: -v wall="$wall" '{ printf "%.3f %.3f\n", wall, $1 + $2 }' <<< "$report"
}

# random_file PATH SIZE: SIZE random bytes (a size head -c takes) at PATH,
# in the page cache and written back, so that no run pays for them.
random_file() {
    head -c "$2" /dev/urandom > "$1"
    cat "$1" > /dev/null
    sync
}

# The median of the numbers on standard input, one a line.
median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# before_each and after_each: shell commands that side_by_side runs, untimed,
# before and after every timed run (to remove what the run made, to check
# it); empty by default.
before_each=
after_each=

# header NAME...: the heading of the table that side_by_side lines make.
header() {
    printf '%-30s' row
    local name
    for name in "$@"; do printf ' %19s' "$name"; done
    printf '   %s\n' "ours/peer: wall, cpu"
}

# side_by_side LABEL FORM NAME=PROGRAM...: the shell command FORM, with {}
# standing for each program in turn, runs $runs times for every program,
# the programs taking turns (every other round in reverse order); then one
# line: the median wall and processor seconds of each, and the first's
# medians over each other's (below 1 the first is faster).  A peer that is
# not here is given as NAME= and shows "-".
side_by_side() {
    local label=$1 form=$2
    shift 2
    local names=() commands=() arg i r
    for arg in "$@"; do
        names+=("${arg%%=*}")
        local program=${arg#*=}
        commands+=("${program:+${form//\{\}/$program}}")
    done
    local count=${#names[@]}
    local -a walls=() cpus=()
    for ((r = 0; r < runs; ++r)); do
        local order=()
        for ((i = 0; i < count; ++i)); do
            if ((r % 2)); then order+=($((count - 1 - i))); else order+=("$i"); fi
        done
        for i in "${order[@]}"; do
            [ -n "${commands[i]}" ] || continue
            [ -z "$before_each" ] || sh -c "$before_each"
            local wall cpu
            read -r wall cpu < <(measure "${commands[i]}") || return 1
            [ -z "$after_each" ] || sh -c "$after_each"
            walls[i]+="$wall "
            cpus[i]+="$cpu "
        done
    done
    local -a wall_med=() cpu_med=()
    printf '%-30s' "$label"
    for ((i = 0; i < count; ++i)); do
        if [ -z "${walls[i]:-}" ]; then
            printf ' %19s' -
            continue
        fi
        wall_med[i]=$(tr ' ' '\n' <<< "${walls[i]}" | grep . | median)
        cpu_med[i]=$(tr ' ' '\n' <<< "${cpus[i]}" | grep . | median)
        printf ' %7.3fs %7.3fcpu' "${wall_med[i]}" "${cpu_med[i]}"
    done
    for ((i = 1; i < count; ++i)); do
        [ -n "${wall_med[i]:-}" ] && [ -n "${wall_med[0]:-}" ] || continue
        printf '   %s %s %s' "${names[i]}" \
            "$(awk -v a="${wall_med[0]}" -v b="${wall_med[i]}" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }')" \
            "$(awk -v a="${cpu_med[0]}" -v b="${cpu_med[i]}" 'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }')"
    done
    echo
}

# The peers of a tool as NAME=PROGRAM words for side_by_side, empty where
# the peer is not installed: gnu_of PATH (GNU's program), busybox_of TOOL.
gnu_of() {
    if [ -x "$1" ]; then echo "gnu=$1"; else echo "gnu="; fi
}
busybox_of() {
    if command -v busybox > /dev/null; then echo "busybox=busybox $1"; else echo "busybox="; fi
}
