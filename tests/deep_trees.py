"""Trees deeper than a path can name, for the tables of the tools that walk
trees (rm, cp)."""

import sys

# The deep trees that a row leaves behind are removed by the harness, whose
# walk takes a call per level.
sys.setrecursionlimit(10000)

_MAKE = sys.executable + """ -c '
import os, sys
fd = os.open(".", os.O_RDONLY)
for name in ["t"] + ["d"] * int(sys.argv[1]):
    os.mkdir(name, dir_fd=fd)
    below = os.open(name, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = below
os.close(os.open("f", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
' %d"""


def deep_tree(levels):
    """Setup: the tree t/d/d/.../d (levels of d below t) with a file f at its
    bottom, made one level at a time relative to the last, so that its depth
    is no limit."""
    return _MAKE % levels
