#!/usr/bin/env python3
"""Free memory for the length of a benchmark run, when asked for
(bench/run --free-memory, FREE_MEMORY=1 for the scripts): it writes a
kernel setting, and puts it back at the end.

A virtual machine may give the pages that it frees back to its host at
once (the page_reporting module, with min_free_ms 0); whichever run then
takes fresh memory, for a large file's page cache or a pipe's pages, waits
while the host maps every page again, and is timed with that wait, which
depends on how long ago the run before it ended rather than on the tool.
For the length of a run, a freed page goes back only after a minute
unused, and a first warm-up takes back what was given; on a device, as on
a machine without a host, free memory is simply there.

    free_memory.py hold          sets the wait, warms up; prints the old
                                 setting (nothing where there is none)
    free_memory.py release OLD   puts the old setting back
"""

import mmap
import sys

REPORTING = "/sys/module/page_reporting/parameters/min_free_ms"
MiB = 1 << 20


def hold():
    """Sets the wait before free pages go back to the host to a minute and
    writes to a quarter of the free memory (at most 4 GiB) once; the old
    setting, to be put back, or None where there is no such setting."""
    try:
        with open(REPORTING) as f:
            old = f.read().strip()
        with open(REPORTING, "w") as f:
            f.write("60000")
    except OSError:
        return None
    print("free memory goes back to the host after a minute unused, for this run "
          "(%s was %s)" % (REPORTING, old), file=sys.stderr, flush=True)
    free = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                free = int(line.split()[1]) * 1024
    chunk = 64 * MiB
    size = min(4096 * MiB, free // 4) // chunk * chunk
    if size:
        m = mmap.mmap(-1, size)
        block = b"\1" * chunk
        for _ in range(size // chunk):
            m.write(block)
        m.close()
    return old


def release(old):
    if old is not None:
        with open(REPORTING, "w") as f:
            f.write(old)


if __name__ == "__main__":
    if sys.argv[1:] == ["hold"]:
        old = hold()
        if old is not None:
            print(old)
    elif len(sys.argv) == 3 and sys.argv[1] == "release":
        release(sys.argv[2])
    else:
        sys.exit("usage: free_memory.py hold | release OLD")
