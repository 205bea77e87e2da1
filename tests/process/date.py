import os
import time

from harness import case, run

DEFAULT = "%a %b %d %H:%M:%S %Z %Y"


def clock(fmt, zone="UTC", utc=False):
    """Accepts the output when it is fmt of a second of the last few, in
    zone (or in UTC), as the C library formats it."""
    def check(got):
        saved = os.environ.get("TZ")
        os.environ["TZ"] = zone
        time.tzset()
        try:
            now = int(time.time())
            seen = []
            for t in range(now, now - 10, -1):
                text = (time.strftime(fmt, time.gmtime(t) if utc else time.localtime(t)) + "\n")
                if got == text.encode():
                    return None
                seen.append(text)
            return "%r is none of %r" % (got, seen[:2])
        finally:
            if saved is None:
                del os.environ["TZ"]
            else:
                os.environ["TZ"] = saved
            time.tzset()
    return check


def date(args, fmt, zone="UTC", utc=False, **kw):
    return case(["date"] + args, env={"TZ": zone}, out=clock(fmt, zone, utc), **kw)


cases = [
    date([], DEFAULT, name="date in the default format"),
    date([], DEFAULT, "<+0545>-5:45"),
    date(["x"], DEFAULT, "<-0930>9:30", name="other arguments are ignored"),
    date(["+%Y"], "%Y"),
    date(["+%H:%M:%S"], "%H:%M:%S", "<+14>-14", name="a zone far east of UTC"),
    date(["+%H:%M:%S %z"], "%H:%M:%S %z", "<-12>12", name="a zone far west of UTC"),
    date(["+%d %H:%M %Z"], "%d %H:%M %Z", "<+1345>-13:45"),
    date(["+%Z %z %H"], "%Z %z %H", "EST5EDT,M3.2.0,M11.1.0", name="a zone with summer time"),
    date(["+%Z %z %H"], "%Z %z %H", "AAA-11BBB,J60/2,J300/3"),
    date(["-u", "+%H:%M:%S"], "%H:%M:%S", "<+0545>-5:45", utc=True, name="date -u prints UTC"),
    date(["-x", "+%a %b %d %H"], "%a %b %d %H", "<-0930>9:30", utc=True,
         name="any option selects UTC"),
    date(["+%H", "-"], "%H", "<+14>-14", utc=True),
    case("date +a +b", out="b\n", name="the last format wins"),
    case("date +%z", env={"TZ": "<+14>-14"}, out="+1400\n"),
    case("date +%z%Z", env={"TZ": "XYZ-5:30"}, out="+0530XYZ\n"),
    case("date +%z", env={"TZ": "<-0930>9:30"}, out="-0930\n"),
    case("date -u +%z", env={"TZ": "<+14>-14"}, out="+0000\n"),
    case("date +%%", out="%\n"),
    case("date +", out="\n", name="an empty format prints an empty line"),
    case(["date", "+" + "x" * 200], out="x" * 200 + "\n", name="a text of 200 characters fits"),
    case(["date", "+" + "x" * 201], out="\n", status=1, err="date: formatted text too long\n",
         name="a text longer than 200 characters"),
    case(["date", "+%Y" * 51], out="\n", status=1, err="date: formatted text too long\n"),
    case(["sh", "-c", "exec date >/dev/full"], status=1, err="date: write error\n"),
]
run(cases)
