"""Checks of the copies that cp, mv, install, fcopy and tar make of a file:
that a copy cut short takes no more room than what it wrote."""

import os
import shlex

from harness import scaled


def shrunk_mid_copy(command, source, size):
    """A command line: command copies source (a regular file), held just
    before its first call that reads the data (the trace of such calls
    shows it started) while source is cut to size bytes; then it goes on."""
    calls = "read,pread64,readv,preadv,copy_file_range,sendfile,splice"
    hold = int(scaled(10) * 1000000)
    polls = int(scaled(30) * 100)
    return ["sh", "-c",
            "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
            " strace -qq -o '|cat >trace' -e trace=%s -e inject=%s:delay_enter=%d:when=1 %s &\n"
            "n=0\n"
            "until [ -s trace ]; do n=$((n + 1)); [ $n -lt %d ] || exit 90; sleep 0.01; done\n"
            "python3 -c 'import os, sys; os.truncate(sys.argv[1], %d)' %s\n"
            "wait $!\n" % (calls, calls, hold, command, polls, size, shlex.quote(source))]


def blocks_at_most(path, kib):
    """A check that path takes no more than kib KiB of blocks."""
    def check(work):
        got = os.lstat(os.path.join(work, path)).st_blocks // 2
        return None if got <= kib else "%s takes %d KiB" % (path, got)
    return check
