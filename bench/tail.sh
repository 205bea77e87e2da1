#!/usr/bin/env bash
# tail: the last lines of a large file (a seek, so the time must not grow
# with the file) and the last 1,000,000 lines of a pipe, beside GNU tail.
#   bench/tail.sh [BINDIR]   (default build/bin)
set -euo pipefail
. "$(dirname "$0")/timing.sh"
gnu=/usr/bin/tail

# Files of 1 MiB and 1 GiB, sparse but for 1000 lines at their end.
for size in 1M 1G; do
    f=$work/file-$size
    truncate -s "$size" "$f"
    seq 1 1000 >> "$f"
    echo "tail -n 10, file of $size: ours $(secs "$bin/tail" -n 10 "$f") s, GNU $(secs "$gnu" -n 10 "$f") s"
done

# 3,000,000 lines through a pipe, of which the last 1,000,000 are kept.
seq 1 3000000 | sed 's/$/ some text to make a line of ordinary length/' > "$work/lines"
pipe_ours() { "$bin/tail" -n 1000000 < <(cat "$work/lines"); }
pipe_gnu() { "$gnu" -n 1000000 < <(cat "$work/lines"); }
cat "$work/lines" > /dev/null
echo "tail -n 1000000, pipe of $(wc -c < "$work/lines") bytes: ours $(secs pipe_ours) s, GNU $(secs pipe_gnu) s"
cmp <(pipe_ours) <(pipe_gnu) && echo "same output"
