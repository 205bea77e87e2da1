#!/usr/bin/env bash
# Times the text tools against GNU coreutils (GNU binutils for strings) and
# busybox on the same page-cached text, and counts the instructions that
# each program itself runs per byte of input (valgrind's cachegrind, user
# space only: the system calls' own work is not in it).
#
#   bench/text.sh [BINDIR]          BINDIR defaults to build/bin
#
# SIZE       bytes of text for the timings (default 1 GiB)
# SLICE      bytes for the instruction counts (default 16 MiB)
# UNIQ_SIZE  bytes for the uniq timing (default 16 MiB: our uniq reads one
#            byte per read call, which makes 1 GiB take most of an hour)
# RUNS       timings per command, the best is shown (default 3)
# WORK       folder for the text (default a new one under /tmp, removed after)
set -euo pipefail
bindir=$(cd "${1:-build/bin}" && pwd)
size=${SIZE:-1073741824}
slice=${SLICE:-16777216}
uniq_size=${UNIQ_SIZE:-16777216}
runs=${RUNS:-3}
work=${WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/qor-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
for tool in busybox valgrind python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

# Lines of words from a small vocabulary, a 4 MiB block repeated.
python3 - "$work/block" <<'PY'
import random, sys
random.seed(1)
words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
         "sigma tau upsilon phi chi psi omega the of and to in is it that").split()
out, size = [], 0
while size < 4 << 20:
    line = " ".join(random.choice(words) for _ in range(random.randint(3, 12))) + "\n"
    if random.random() < 0.2:
        line = line * 2
    out.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(out)[:4 << 20])
PY
: > "$work/text"
while [ "$(stat -c %s "$work/text")" -lt "$size" ]; do cat "$work/block" >> "$work/text"; done
truncate -s "$size" "$work/text"
cp "$work/text" "$work/copy"
head -c "$slice" "$work/text" > "$work/slice"
cp "$work/slice" "$work/slice-copy" # GNU cmp answers at once for one file twice
head -c "$uniq_size" "$work/text" > "$work/uniq"
cat "$work/text" "$work/copy" > /dev/null # into the page cache

# name|arguments, with FILE, COPY and BYTES filled in per run
commands=(
  "cat|FILE"
  "wc|FILE"
  "tr|a-z A-Z <FILE"
  "uniq|FILE"
  "cmp|FILE COPY"
  "strings|FILE"
  "head|-c BYTES FILE"
)

best_time() {
  local best="" t
  for _ in $(seq "$runs"); do
    t=$( { TIMEFORMAT=%R; time sh -c "$1" >/dev/null 2>&1; } 2>&1 )
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

instructions() {
  # The shell execs the program: the last count is the program's.
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null --trace-children=yes \
    sh -c "exec $1 >/dev/null" 2>&1 | sed -n 's/.*I *refs: *//p' | tr -d , | tail -n 1
}

fill() { # command text, file, copy, bytes
  local c=$1
  c=${c//FILE/$2}; c=${c//COPY/$3}; echo "${c//BYTES/$4}"
}

printf '%-8s %-8s %10s %10s %10s\n' tool impl seconds "MB/s" "instr/B"
for entry in "${commands[@]}"; do
  name=${entry%%|*} args=${entry#*|}
  file=$work/text bytes=$size
  if [ "$name" = uniq ]; then file=$work/uniq bytes=$uniq_size; fi
  for impl in ours gnu busybox; do
    case $impl in
      ours) prog="$bindir/$name" ;;
      gnu) prog="/usr/bin/$name" ;;
      busybox) prog="busybox $name" ;;
    esac
    secs=$(best_time "$prog $(fill "$args" "$file" "$work/copy" "$bytes")")
    count=$(instructions "$prog $(fill "$args" "$work/slice" "$work/slice-copy" "$slice")")
    printf '%-8s %-8s %10s %10.1f %10.2f\n' "$name" "$impl" "$secs" \
      "$(echo "$bytes / 1000000 / ($secs + 0.0005)" | bc -l)" "$(echo "$count / $slice" | bc -l)"
  done
done
