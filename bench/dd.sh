#!/usr/bin/env bash
# dd: 1 GiB in blocks of 1 MiB (bs=1048576: this dd takes no k or M), beside GNU dd and busybox dd.
#   bench/dd.sh [BINDIR]   (default build/bin)
set -euo pipefail
. "$(dirname "$0")/timing.sh"

head -c 1G /dev/urandom > "$work/in"
sync
for tool in "$bin/dd" /usr/bin/dd "busybox dd"; do
    [ "$tool" = "busybox dd" ] && ! command -v busybox > /dev/null && continue
    # shellcheck disable=SC2086
    echo "$tool, file to file: $(secs $tool if="$work/in" of="$work/out" bs=1048576) s"
    cmp "$work/in" "$work/out"
    rm -f "$work/out"
    sync # the next run does not pay for this one's write-back
    # shellcheck disable=SC2086
    echo "$tool, pipe to /dev/null: $(secs sh -c "cat '$work/in' | $tool of=/dev/null bs=1048576") s"
done
