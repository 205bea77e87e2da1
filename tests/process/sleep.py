import sys
import time

from harness import case, run, still_waiting
from zone_data import at_in, device_case
from zone_files import BROKEN

TRY = "Try 'sleep --help' for more information.\n"
HELP = ("Usage:\tsleep [OPTION]\n\tsleep NUMBER[SUFFIX]\n\tsleep NUMBER.NUMBER\n"
        "\tsleep HOUR:MIN:SEC\n\tsleep :MIN:SEC\n\n"
        "Pause for NUMBER seconds or until HOUR:MIN:SEC\n"
        "SUFFIX may be s to keep seconds, m for minutes, h for hours or d for days.\n\n"
        "  --help\tdisplay this help and exit\n"
        "  --version\toutput version information and exit\n\n"
        "Report bugs to the qortools maintainers.\n")
VERSION = "sleep 3.0 (Tessrow)\nWritten by the qortools maintainers.\n"
# Zones far from UTC, with whole-hour, half-hour and three-quarter offsets.
ZONES = ["<+14>-14", "<-12>12", "<+1345>-13:45", "<-0930>9:30"]
# The clock target lies this many seconds ahead: the wait is two to three
# seconds, and the tool has at least two to start, which even the emulator
# on a busy machine does in a fraction of one; one that starts later waits
# for the next day, which the row's time-out shows as a failure.
AHEAD = 3
# Names longer than musl keeps, without rules.
LONG_NAMES = "A" * 150 + "-1" + "B" * 150


def illegal(arg):
    return case(["sleep", arg], status=1, err="sleep: illegal argument '%s'\n%s" % (arg, TRY))


def out_of_range(arg):
    return case(["sleep", arg], status=1, err="sleep: time out of range '%s'\n" % arg,
                name="sleep %s ends with a message" % arg)


def local_clock(fmt, offset):
    """Shell text for the local clock time offset seconds from now, in fmt."""
    return ("$(%s -c 'import time; print(time.strftime(\"%s\", time.localtime(time.time() + %s)))')"
            % (sys.executable, fmt, offset))


def until(fmt, offset, zone, status=0, limit=None, name=None, like=None, files=None):
    """sleep until the clock text of now + offset; with limit, killed by
    timeout after that many seconds (status 124 while it still waits);
    files are made in the scratch directory, $PWD in zone.
    The clock is read and sleep started at a raised priority, so that a busy
    machine does not delay the start past the target."""
    line = 'exec sleep "%s"' % local_clock(fmt, offset)
    if like:  # the clock text as in the zone like, which the tool must take zone for
        line = 'TZ="%s" t=%s; TZ="%s" exec sleep "$t"' % (like, local_clock(fmt, offset), zone)
    if limit:
        line = 'exec timeout %s sh -c \'%s\'' % (limit, line.replace("'", "'\\''"))
    return case(["/usr/bin/nice", "-n", "-10", "sh", "-c", line], status=status, files=files,
                env={"TZ": zone}, timeout=20, name=name or "sleep %s%+d s in %s" % (fmt, offset, zone))


def device_until(fmt, zone, tz):
    """sleep until the clock text of now + AHEAD in zone, in a root laid
    out as a phone's (see zone_data) with TZ set to tz (None: unset): in
    any other zone the wait would be hours long."""
    def prepare(paths):
        return {"subst": {"{clock}": at_in(zone, time.time() + AHEAD, fmt)}}
    return device_case(["sleep", "{clock}"], "", tz=tz, prepare=prepare, timeout=20,
                       name="sleep %s+%d s in %s" % (fmt, AHEAD, tz or "the device's zone"))


cases = [
    case("sleep", status=1, err="sleep: too few arguments\n" + TRY),
    case("sleep --help", status=1, err=HELP),
    case("sleep --version", status=1, err=VERSION),
    case("sleep --help 5", status=1, err=HELP, name="only the first argument counts"),
    illegal("--hel"),
    illegal("-5"),
    illegal("-"),
    illegal("+5"),
    illegal("x"),
    illegal("2x"),
    illegal("5q"),
    illegal(""),
    illegal("10:5x"),
    illegal(":5x"),
    illegal("1:2x:3"),
    # Short waits of every number form.
    case("sleep 0"),
    case("sleep 0s"),
    case("sleep 0S"),
    case("sleep 0m"),
    case("sleep 0H"),
    case("sleep 0d"),
    case("sleep 0.2"),
    case("sleep 0.15s"),
    case("sleep 0.0000000019", name="digits after the ninth add nothing"),
    case("sleep 0.1x", name="nothing after the fraction is examined"),
    case("sleep 0."),
    case("sleep 0mx", name="nothing after the unit is examined"),
    case("sleep 0 x y"),
    still_waiting("sleep", "2m"),
    still_waiting("sleep", "2mx"),
    still_waiting("sleep", "1h"),
    still_waiting("sleep", "1D"),
    still_waiting("sleep", "3"),
    still_waiting("sleep", "1.5"),
    # Times the system can't take end at once instead of looping.
    out_of_range("18446744073709551615"),
    out_of_range("9223372036854775808"),
    out_of_range("106751991167301d"),
    # Numbers that would wrap to a shorter wait: beyond 64 bits (to 0 s), a
    # product beyond 64 bits (to 61184 s), clock sums beyond 32 bits (to
    # 1904 s and 44 s past the hour).
    out_of_range("18446744073709551616"),
    out_of_range("213503982334602d"),
    out_of_range("1193047:00:00"),
    out_of_range(":71582789:00"),
    still_waiting("sleep", "9223372036854775807"),
    # The device's own zone setting and packed zone data (TZ unset), and
    # TZ=Area/City from the packed file.
    device_until("%H:%M:%S", "Europe/Berlin", None),
    device_until(":%M:%S", "Asia/Kolkata", "Asia/Kolkata"),
    device_until("%H:%M:%S", "Pacific/Chatham", "NZ-CHAT"),
    # A zone of leap seconds counts them (27 now), as the host's localtime does.
    until("%H:%M:%S", AHEAD, "right/Europe/Berlin"),
    until(":%M:%S", AHEAD, "right/Asia/Kolkata"),
    # The clock forms: local time under zones far from UTC.
    *[until("%H:%M:%S", AHEAD, zone) for zone in ZONES],
    *[until(":%M:%S", AHEAD, zone) for zone in ZONES],
    until("%H:%M:%S", -10, "<+1345>-13:45", status=124, limit="0.5",
          name="a time already past today waits until tomorrow"),
    until("%H:%M:%S", 0, "<-0930>9:30", status=124, limit="0.5",
          name="a time within the current second waits a day"),
    until(":%M:%S", 0, "<+0545>-5:45", status=124, limit="0.5",
          name="a minute and second within the current second wait an hour"),
    until("%H:", 12 * 3600, "UTC", status=124, limit="0.4", name="an hour with empty minutes"),
    until("%H:05:", 12 * 3600, "UTC", status=124, limit="0.4", name="empty seconds"),
    until(":%M", 1800, "UTC", status=124, limit="0.4", name="the minute form without seconds"),
    until("%H:%M:%S junk", AHEAD, "<+0545>-5:45", name="nothing after the seconds is examined"),
    until("%H:%M:%S", AHEAD, "CET-1CEST", like="CET-1CEST,M3.2.0,M11.1.0",
          name="a summer time without rules follows the default rules"),
    until("%H:%M:%S", AHEAD, LONG_NAMES, like=LONG_NAMES + ",M3.2.0,M11.1.0",
          name="a summer time without rules and names of 150 letters follows the default rules"),
    until("%H:%M:%S", AHEAD, "CET-1CEST,,", like="CET-1CEST,M3.2.0,M11.1.0",
          name="rules that don't parse are the default rules"),
    until("%H:%M:%S", AHEAD, "$PWD/zone", like="UTC0", files={"zone": BROKEN[0][1]},
          name="a zone file that does not hold together is UTC"),
    case(["timeout", "0.4", "sleep", "99999:00:00"], status=124,
         name="an hour past the day's end still waits"),
    case("sleep 600000:00:00", status=1, err="sleep: time out of range '600000:00:00'\n",
         name="an hour sum beyond 32 bits ends with a message"),
]
# The clock rows wait without working, so more of them run at once.
run(cases, jobs=8)
