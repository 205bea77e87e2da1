#!/usr/bin/env bash
# Sizes of the installed tools of a build, stripped, against the device's
# targets: each tool at most 64 KiB, the whole suite at most 1 MiB.
#   bench/size.sh [BUILDDIR]   (default build-aarch64 of this tree, the device build)
# Installs the build into a scratch directory (cmake --install --strip),
# prints each program's size and the total, and ends with 1 when a target
# is missed or the build is not there.
set -euo pipefail
build=${1:-$(dirname "$0")/../build-aarch64}
tool_limit=$((64 * 1024))
suite_limit=$((1024 * 1024))
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "size.sh: no build in $build (cmake --preset aarch64 && cmake --build --preset aarch64)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work" --strip > /dev/null
status=0
total=0
largest=0
largest_name=-
echo "stripped size of each installed tool of $build (bytes):"
for p in "$work"/bin/*; do
    [ -L "$p" ] && continue # a second name of a program counted already
    size=$(stat -c %s "$p")
    name=${p##*/}
    note=""
    if [ "$size" -gt "$tool_limit" ]; then
        note="  over $tool_limit"
        status=1
    fi
    printf '  %-12s %9d%s\n' "$name" "$size" "$note"
    total=$((total + size))
    if [ "$size" -gt "$largest" ]; then
        largest=$size
        largest_name=$name
    fi
done
printf '  %-12s %9d (%s; at most %d each)\n' "largest" "$largest" "$largest_name" "$tool_limit"
note=""
if [ "$total" -gt "$suite_limit" ]; then
    note=", over the target"
    status=1
fi
printf '  %-12s %9d (at most %d%s)\n' "total" "$total" "$suite_limit" "$note"
exit $status
