#!/usr/bin/env bash
# The text tools beside GNU (coreutils; binutils for strings) and busybox on
# the same page-cached text: the median wall and processor seconds for SIZE
# bytes and the ratios ours / peer (below 1 is faster), then the
# instructions that each program itself runs per byte of a SLICE
# (valgrind's cachegrind; user space only, so the system calls' own work is
# not in it).
#   bench/text.sh [BINDIR]   (default build/bin; RUNS=N runs, default 5)
# SIZE       bytes of text for the timings (default 1 GiB)
# SLICE      bytes for the instruction counts (default 16 MiB)
# UNIQ_SIZE  bytes for the uniq timing (default SIZE)
# Needs busybox, valgrind and python3.
set -euo pipefail
. "$(dirname "$0")/timing.sh"
size=${SIZE:-1073741824}
slice=${SLICE:-16777216}
uniq_size=${UNIQ_SIZE:-$size}

# Lines of words from a small vocabulary, some of them twice in a row; a
# 4 MiB block repeated.
python3 - "$work/block" <<'PY'
import random, sys
random.seed(1)
words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
         "sigma tau upsilon phi chi psi omega the of and to in is it that").split()
out, size = [], 0
while size < 4 << 20:
    line = " ".join(random.choice(words) for _ in range(random.randint(3, 12))) + "\n"
    line *= 2 if random.random() < 0.2 else 1
    out.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(out)[:4 << 20])
PY
: > "$work/text"
while [ "$(stat -c %s "$work/text")" -lt "$size" ]; do cat "$work/block" >> "$work/text"; done
truncate -s "$size" "$work/text"
cp "$work/text" "$work/copy"
head -c "$slice" "$work/text" > "$work/slice"
cp "$work/slice" "$work/slice-copy" # GNU cmp answers at once for one file named twice
head -c "$uniq_size" "$work/text" > "$work/uniq"
cat "$work/text" "$work/copy" > /dev/null # into the page cache

# tool|arguments; FILE, COPY and BYTES are filled in for each run.
commands=("cat|FILE" "wc|FILE" "tr|a-z A-Z <FILE" "uniq|FILE" "cmp|FILE COPY" "strings|FILE"
          "head|-c BYTES FILE")

fill() { # arguments, file, copy, bytes
    local a=${1//FILE/$2}
    a=${a//COPY/$3}
    echo "${a//BYTES/$4}"
}

# The instructions of the program that the shell execs (the last count).
instructions() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null --trace-children=yes \
        sh -c "exec $1 >/dev/null" 2>&1 | sed -n 's/.*I *refs: *//p' | tr -d , | tail -n 1
}

# The program of each implementation of a tool.
program_of() { # implementation, tool
    case $1 in
    ours) echo "$bin/$2" ;;
    gnu) echo "/usr/bin/$2" ;;
    busybox) echo "busybox $2" ;;
    esac
}

header ours gnu busybox
for entry in "${commands[@]}"; do
    name=${entry%%|*} args=${entry#*|}
    file=$work/text bytes=$size
    if [ "$name" = uniq ]; then file=$work/uniq bytes=$uniq_size; fi
    side_by_side "$name ($bytes bytes)" "{} $(fill "$args" "$file" "$work/copy" "$bytes")" \
        "ours=$bin/$name" "$(gnu_of "/usr/bin/$name")" "$(busybox_of "$name")"
done
echo
printf '%-8s %-8s %10s\n' tool impl instr/B
for entry in "${commands[@]}"; do
    name=${entry%%|*} args=${entry#*|}
    for impl in ours gnu busybox; do
        prog=$(program_of "$impl" "$name")
        count=$(instructions "$prog $(fill "$args" "$work/slice" "$work/slice-copy" "$slice")")
        printf '%-8s %-8s %10.2f\n' "$name" "$impl" "$(echo "$count / $slice" | bc -l)"
    done
done
