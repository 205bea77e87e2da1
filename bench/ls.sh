#!/usr/bin/env bash
# Compares ls with GNU ls on the same machine: ls -l of a directory of
# 100000 files, ls -R of a deep and of a bushy tree, and the column layout
# of 100000 names on a terminal.  Prints the best of a few runs of each.
# ls examines every entry (the total line before each listed directory
# needs their block counts), where GNU ls -R without -l reads only the
# directories, so the bushy tree costs ls one stat per file more.  The
# column row goes through a pseudo-terminal, which takes most of its time.
#   bench/ls.sh [BINDIR]     (default: build/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
ours=$bin/ls
gnu=$(command -v ls)
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making the fixtures in $work ..."
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def files(d, n):
    for i in range(n):
        open(os.path.join(d, "file%02d" % i), "w").close()
flat = os.path.join(work, "flat")
os.mkdir(flat)
for i in range(100000):
    open(os.path.join(flat, "f%06d" % i), "w").close()
# A chain of 300 directories, 30 files on each level.
d = os.path.join(work, "deep")
os.mkdir(d)
for i in range(300):
    d = os.path.join(d, "level%d" % i)
    os.mkdir(d)
    files(d, 30)
# Six levels of five subdirectories, 10 files in each directory.
def grow(d, levels):
    files(d, 10)
    if levels:
        for j in range(5):
            s = os.path.join(d, "sub%d" % j)
            os.mkdir(s)
            grow(s, levels - 1)
os.mkdir(os.path.join(work, "bushy"))
grow(os.path.join(work, "bushy"), 6)
PY
deep=$work/deep
bushy=$work/bushy

best() {
  local best=""
  for _ in $(seq "$runs"); do
    local s e t
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s%N)
    t=$(((e - s) / 1000000))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

on_terminal() {
  python3 "$here/tests/listing/ls.py" --on-terminal 80 "$@"
}

row() {
  local label=$1
  shift
  local a b
  a=$(best env LC_ALL=C TZ=UTC "$ours" "$@")
  b=$(best env LC_ALL=C TZ=UTC "$gnu" "$@")
  printf '%-28s %8s ms %8s ms\n' "$label" "$a" "$b"
}

printf '%-28s %11s %11s\n' "" "ls" "GNU ls"
row "ls -l, 100000 files" -l "$work/flat"
row "ls -R, 300 levels" -R "$deep"
row "ls -lR, 300 levels" -lR "$deep"
row "ls -R, 19531 directories" -R "$bushy"
a=$(best on_terminal env TZ=UTC "$ours" "$work/flat")
b=$(best on_terminal env LC_ALL=C TZ=UTC "$gnu" -C "$work/flat")
printf '%-28s %8s ms %8s ms\n' "columns (pty), 100000 names" "$a" "$b"
