import os
import re

from harness import as_user, case, run, without_capability

USAGE = "renice <nice_value> <pid> [<pid> ...]\n"
BASE = os.nice(0)  # the value the tools start with
NO_PID = "2147483647"  # above every process id the kernel hands out


def changed(pid, new):
    return "%s: old priority %d, new priority %d\n" % (pid, BASE, new)


def failed(pid):
    return "ERROR: setpriority failed for: %s\n" % pid


def out_of_range(pid):
    return "renice: %s: process id out of range\n" % pid


def in_own_pids(script):
    """A shell script as process 1 of a private PID namespace (with its own
    /proc), so that an id that reaches process 1 changes only this shell."""
    return ["unshare", "--pid", "--fork", "--mount-proc", "sh", "-c", script]


PID1_NICE = "; echo $?; cut -d ' ' -f 19 /proc/1/stat"


cases = [
    case("renice", status=2, err=USAGE),
    case("renice 5", status=2, err=USAGE, name="renice with the value only"),
    case("renice 5 0", out=changed(0, 5), name="pid 0 is renice itself"),
    case("renice -25 0", out=changed(0, -20), name="values below -20 pass -20"),
    case("renice 100 0", out=changed(0, 20), name="values above 20 pass 20"),
    case("renice -7 0", out=changed(0, -7)),
    case("renice x 0", out=changed(0, 0), name="a value that is not a number is 0"),
    case("renice 3 abc", out=changed(0, 3), name="an id that is not a number is 0"),
    case("renice 3 0x", out=changed(0, 3)),
    case("renice 5 " + NO_PID, status=1, out=failed(NO_PID)),
    case("renice 5 -7", status=1, out=failed(-7)),
    # Ids beyond 32 bits are refused, not cut down to another process's
    # (4294967297 and -4294967295 would be process 1).
    case(in_own_pids("renice 7 4294967297 0 -4294967295" + PID1_NICE),
         out=changed(0, 7) + "1\n%d\n" % BASE, err=out_of_range(4294967297) + out_of_range(-4294967295),
         name="ids beyond 32 bits are refused and the others still handled"),
    case("renice 5 2147483648 99999999999999999999", status=1,
         err=out_of_range(2147483648) + out_of_range(99999999999999999999)),
    case("renice 4294967276 0", out=changed(0, 20), name="a value beyond 32 bits is limited, not cut"),
    case("renice -99999999999999999999 0", out=changed(0, -20)),
    case("renice 5 %s 0 -2" % NO_PID, status=1, out=failed(NO_PID) + changed(0, 5) + failed(-2),
         name="the other ids are still handled after a failure"),
    case(["sh", "-c", "sleep 100 & p=$!; renice 7 $p && cut -d ' ' -f 19 /proc/$p/stat; kill $p"],
         out=re.compile(r"\d+: old priority %d, new priority 7\n7\n" % BASE),
         name="the new value reads back from /proc"),
    case(["sh", "-c", "sleep 100 & p=$!; renice -3 $p $p >/dev/null; cut -d ' ' -f 19 /proc/$p/stat;"
          " kill $p"], out="-3\n"),
    case(as_user(["renice", "-20", "0"]),
         status=1, out=failed(0), name="lowering the value without privilege"),
    case(without_capability("sys_nice", ["renice", str(BASE + 1), "0"]),
         out=changed(0, BASE + 1), name="raising the value needs no privilege"),
    case(["sh", "-c", "exec renice 5 0 >/dev/full"], status=1, err="renice: write error: no space left on device/quota exceeded\n"),
]
run(cases)
