#!/usr/bin/env bash
# fcopy of 1 GiB (page-cached) beside GNU cp and busybox cp, onto a new
# file and over an existing one; median of 5 runs and the ratio ours/peer.
#   bench/fcopy.sh [BINDIR]   (default build/bin)
set -euo pipefail
. "$(dirname "$0")/timing.sh"

head -c 1G /dev/urandom > "$work/in"
cat "$work/in" > /dev/null
median() { sort -n | sed -n 3p; }
declare -A result
for target in new existing; do
    for name in ours gnu busybox; do
        case $name in
        ours) copy="$bin/fcopy" ;;
        gnu) copy=/bin/cp ;;
        busybox) command -v busybox > /dev/null || continue; copy="busybox cp" ;;
        esac
        times=()
        for _ in 1 2 3 4 5; do
            if [ "$target" = new ]; then rm -f "$work/out"; else : > "$work/out"; fi
            # shellcheck disable=SC2086
            times+=("$(secs $copy "$work/in" "$work/out")")
            cmp "$work/in" "$work/out"
        done
        result[$name]=$(printf '%s\n' "${times[@]}" | median)
        echo "$name fcopy 1G onto a $target file: ${result[$name]} s"
    done
    for peer in gnu busybox; do
        [ -n "${result[$peer]:-}" ] && echo "  ours/$peer: $(echo "scale=2; ${result[ours]} / ${result[$peer]}" | bc)"
    done
done
