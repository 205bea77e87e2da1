"""Rows for the tools whose one call only root may make (mount, umount,
hostname NAME, domainname NAME, insmod, rmmod, chroot, chrootuid): another
user's run refuses as the kernel would, without the call, which the app
sandbox's filter answers by ending the tool; and root's runs, which make
the call and so can't run under that filter."""

import atexit
import os

from harness import as_user, case, runs_native


def refused_without_call(args, calls, **kw):
    """A row, on a build that runs natively: args run as uid 1000 under the
    host's strace, noting every call named in calls, and the tool says and
    ends as the row says without making any of them."""
    def check(work):
        with open(os.path.join(work, "trace")) as f:
            made = f.read()
        return "the tool made the call: %r" % made[:300] if made else None
    argv = args.split() if isinstance(args, str) else list(args)
    if not runs_native(argv[0]):
        return []
    kw.setdefault("name", "%s as another user makes no %s call" % (" ".join(argv), "/".join(calls)))
    traced = ["strace", "-qq", "-e", "signal=none", "-e", "trace=" + ",".join(calls), "-o", "trace"]
    return [case(as_user(traced + argv), setup="chmod 777 .", check=check, **kw)]


_left_out = []


def _say_left_out():
    print("skipped under the app filter: %d rows that make calls only root may make" % len(_left_out))


def root_calls(*rows):
    """The rows whose tool makes root's call: none under the app sandbox's
    filter (QOR_APP_LAUNCHER), where it would end the tool."""
    if not os.environ.get("QOR_APP_LAUNCHER"):
        return list(rows)
    if not _left_out:
        atexit.register(_say_left_out)
    _left_out.extend(rows)
    return []
