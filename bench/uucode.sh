#!/usr/bin/env bash
# uuencode and uudecode of 100 MiB, beside GNU sharutils and busybox:
# median wall and processor seconds, and the ratios ours / peer (below 1 is
# faster).  Every decoded file is checked.
#   bench/uucode.sh [BINDIR]   (default build/bin; RUNS=N runs, default 5)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
random_file "$work/in" 100M
/usr/bin/uuencode "$work/in" out > "$work/in.uu"
cd "$work"
header ours gnu busybox
side_by_side "uuencode" "{} in out > enc.uu" "ours=$bin/uuencode" "$(gnu_of /usr/bin/uuencode)" \
    "$(busybox_of uuencode)"
after_each="cmp in out && rm -f out"
decoders=("ours=$bin/uudecode" "$(gnu_of /usr/bin/uudecode)" "$(busybox_of uudecode)")
side_by_side "uudecode (file)" "{} in.uu" "${decoders[@]}"
side_by_side "uudecode (pipe)" "cat in.uu | $part {}" "${decoders[@]}"
