"""Pseudo-terminals for the cases of tools that need a terminal."""

import os
import tty


class Pty:
    """A pseudo-terminal pair; the slave in raw mode, so bytes pass unchanged."""

    def __init__(self, mode=None):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        tty.setraw(self.slave)
        if mode is not None:
            os.chmod(self.path, mode)

    def mode(self):
        return os.stat(self.path).st_mode & 0o7777

    def received(self):
        """What was written to the slave so far."""
        os.set_blocking(self.master, False)
        data = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            data += chunk
        return data

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def on_stdin(mode=None, want_mode=None):
    """A prepare hook: the tool's standard input is a terminal ({tty} names
    it); with want_mode, the terminal must have that mode afterwards."""

    def prepare(paths):
        p = Pty(mode)

        def after():
            if want_mode is not None and p.mode() != want_mode:
                return "terminal mode %o, expected %o" % (p.mode(), want_mode)
            return None

        return {"stdin": p.slave, "subst": {"{tty}": p.path}, "after": after, "cleanup": p.close}

    return prepare
