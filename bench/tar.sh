#!/usr/bin/env bash
# Times tar against GNU tar: creating and extracting a tree of 10,000 small
# files, and one 1 GiB file.  Each step runs three times; the best time counts.
#   bench/tar.sh [BINDIR]     (default build/bin; set TMPDIR to choose the disk,
#                              a tmpfs gives the steadiest numbers)
set -euo pipefail
ours=$(cd "${1:-build/bin}" && pwd)/tar
gnu=$(command -v tar)
work=$(mktemp -d "${TMPDIR:-/tmp}/tar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p small big
for d in $(seq 0 99); do
  mkdir small/d$d
  for f in $(seq 0 99); do
    printf 'file %d of directory %d\n' "$f" "$d" > small/d$d/f$f
  done
done
head -c 1073741824 /dev/urandom > big/one

now() { date +%s.%N; }
# best TOOL STEP...: the shortest of three runs of the step with TOOL as $1.
best() {
  local tool=$1 best= t0 t1 t
  shift
  for _ in 1 2 3; do
    rm -rf out && mkdir out
    t0=$(now)
    "$@" "$tool" >/dev/null
    t1=$(now)
    t=$(awk "BEGIN { print $t1 - $t0 }")
    if [ -z "$best" ] || awk "BEGIN { exit !($t < $best) }"; then best=$t; fi
  done
  printf '%.3f' "$best"
}
create() { "$1" cf "$archive" "$tree"; }
extract() { "$1" xf "$archive" -C out; }

status=0
for tree in small big; do
  for step in create extract; do
    archive=$tree-ours.tar; t_ours=$(best "$ours" $step)
    archive=$tree-gnu.tar; t_gnu=$(best "$gnu" $step)
    verdict=ok
    if awk "BEGIN { exit !($t_ours > $t_gnu * 1.05) }"; then verdict=SLOWER; status=1; fi
    printf '%-6s %-8s ours %8ss  GNU tar %8ss  %s\n' "$tree" "$step" "$t_ours" "$t_gnu" "$verdict"
  done
done
exit $status
