#!/usr/bin/env bash
# uuencode and uudecode of 100 MiB, beside GNU sharutils and busybox.
#   bench/uucode.sh [BINDIR]   (default build/bin)
set -euo pipefail
. "$(dirname "$0")/timing.sh"

head -c 100M /dev/urandom > "$work/in"
cd "$work"
for name in ours sharutils busybox; do
    case $name in
    ours) enc=$bin/uuencode dec=$bin/uudecode ;;
    sharutils) enc=/usr/bin/uuencode dec=/usr/bin/uudecode ;;
    busybox) command -v busybox > /dev/null || continue; enc="busybox uuencode" dec="busybox uudecode" ;;
    esac
    # shellcheck disable=SC2086
    echo "$name uuencode: $(secs sh -c "$enc in out > in.uu") s"
    # shellcheck disable=SC2086
    echo "$name uudecode (file): $(secs sh -c "$dec in.uu") s"
    cmp in out
    rm -f out
    # shellcheck disable=SC2086
    echo "$name uudecode (pipe): $(secs sh -c "cat in.uu | $dec") s"
    cmp in out
    rm -f out in.uu
done
