import calendar
import datetime
import os
import time

from harness import Dir, case, run
from zone_data import (AREA, BERLIN_PACKED, BROKEN_AREAS, BROKEN_PACKED, PACKED, PACKED_PATHS,
                       device_case, device_props, packed, packed_without, property_area, zone_clock)
from zone_files import BROKEN, FOOTER_MONTH_BEYOND_12, SUMMER_WITHOUT_RULES, WHOLE, fixed, tzif, utc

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


def epoch_seconds(got):
    """Accepts the output when it is the seconds since the epoch of a second
    of the last few."""
    now = int(time.time())
    text = got.decode(errors="replace")
    if text.endswith("\n") and text[:-1].isdigit() and now - 10 <= int(text) <= now:
        return None
    return "%r is not the seconds since the epoch (%d)" % (got, now)


def date(args, fmt, zone="UTC", utc=False, **kw):
    return case(["date"] + args, env={"TZ": zone}, out=clock(fmt, zone, utc), **kw)


def rules_around_today(summer):
    """A POSIX zone whose rules put today in its summer time (UTC+3, QDT)
    or in its standard time (UTC+2, QST): the change days (Jn, which never
    counts February 29) three days either side of today, swapped for a
    summer over the rest of the year."""
    today = datetime.date.today()
    day = today.timetuple().tm_yday
    if today.month > 2 and calendar.isleap(today.year):
        day -= 1
    before, after = (day - 4) % 365 + 1, (day + 2) % 365 + 1
    start, end = (before, after) if summer else (after, before)
    return "QST-2QDT,J%d,J%d" % (start, end)


DEFAULT_RULES = ",M3.2.0,M11.1.0"
# Names longer than musl keeps (six letters), far longer than most.
LONG_NAMES = "A" * 150 + "-1" + "B" * 150
# Rules that don't parse: a month beyond 1-12, a week beyond 1-5, a day
# beyond 0-6, Jn beyond 1-365, n beyond 0-365, a time beyond 167 hours or
# 59 minutes, anything after the rules or in their place.
UNPARSABLE_RULES = [",,", ",M13.5.0,M10.5.0", ",M0.5.0,M10.5.0", ",M3.0.0,M10.5.0", ",M3.6.0,M10.5.0",
                    ",M3.5.7,M10.5.0", ",J0,J365", ",J366,J1", ",366,0", ",M3.5.0/168,M10.5.0",
                    ",M3.5.0/2:60,M10.5.0", ",M3.5.0/,M10.5.0", ",M3.5.0,M10.5.0x", ",M3.5.0,,", " junk"]


# Conversions beyond those of C, with flags and widths: glibc's, which the
# tool prints the same with every C library.
HOURS = "%k|%l|%P|%p|%^a|%#b|%^B|%#A|%#p|%^P"
HOURS_AND_CASE = HOURS + "|%#Z|%^Z"
FLAGS_AND_WIDTHS = "%-d|%-m|%_H|%e|%-e|%10A|%-5d|%05e|%_5m|%3%|%012F|%-I|%_y"
NUMBERS = "%s|%C|%G|%g|%V|%u|%j|%U|%W|%w|%y|%_3j|%-j"
WHOLE_TEXTS = "%c|%^c|%x|%X|%D|%T|%R|%r|%F|%h|%Ec|%EX|%Oy|%Od|%30c"
NOT_CONVERSIONS = "%q|%Oa|%Ed|%5q|%^q|%EOd|%"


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
    date(["+" + HOURS_AND_CASE], HOURS_AND_CASE, "<-0930>9:30", name="hours and letter case"),
    date(["+" + FLAGS_AND_WIDTHS], FLAGS_AND_WIDTHS, "<+14>-14", name="flags and widths"),
    date(["+" + NUMBERS], NUMBERS, "CET-1CEST,M3.5.0,M10.5.0/3", name="seconds, centuries and weeks"),
    date(["+" + WHOLE_TEXTS], WHOLE_TEXTS, "EST5EDT,M3.2.0,M11.1.0", name="conversions of a whole text"),
    date(["+" + NOT_CONVERSIONS], NOT_CONVERSIONS, name="what is no conversion is printed as it stands"),
    date(["-u", "+" + NUMBERS + "|" + HOURS], NUMBERS + "|" + HOURS, utc=True),
    date(["-u"], DEFAULT.replace("%Z", "GMT"), "<+0545>-5:45", utc=True, name="date -u calls UTC GMT"),
    case("date -u +%Z%z", env={"TZ": "CET-1CEST,M3.5.0,M10.5.0/3"}, out="GMT+0000\n"),
    case("date -u +%#Z%^Z", out="gmtGMT\n"),
    # The seconds since the epoch are the same in every zone, also in UTC.
    case("date -u +%s", env={"TZ": "<+14>-14"}, out=epoch_seconds, name="date -u +%s in a zone east of UTC"),
    case("date -x +%s", env={"TZ": "CET-1CEST,M3.5.0,M10.5.0/3"}, out=epoch_seconds),
    case("date +%s", env={"TZ": "<-12>12"}, out=epoch_seconds),
    # Time zones: POSIX rules (the device's way), zone files.
    date(["+%Z %z %H:%M"], "%Z %z %H:%M", "CET-1CEST,M3.5.0,M10.5.0/3", name="a zone of rules"),
    date(["+%Z %z %H:%M"], "%Z %z %H:%M", "PST8PDT,M3.2.0/2:00:00,M11.1.0/2:00:00"),
    date(["+%Z %z %H:%M"], "%Z %z %H:%M", "<+0330>-3:30<+0430>,J79/24,J263/24"),
    case("date +%Z%z", env={"TZ": rules_around_today(True)}, out="QDT+0300\n",
         name="today in the summer time of the rules"),
    case("date +%Z%z", env={"TZ": rules_around_today(False)}, out="QST+0200\n",
         name="today in the standard time of the rules"),
    case("date +%Z%z", env={"TZ": "/work/zone"}, files={"zone": fixed(19800, "ZZT", "ZZT-5:30")},
         sandbox=True, out="ZZT+0530\n", name="a zone file"),
    case("date +%Z%z", env={"TZ": ":/work/zone"}, files={"zone": fixed(-36000, "YYT", "YYT10")},
         sandbox=True, out="YYT-1000\n"),
    # A summer time without rules (or with one) follows the default rules,
    # with every C library.
    case("date +%Z%z%H", env={"TZ": "CET-1CEST"}, out=clock("%Z%z%H", "CET-1CEST,M3.2.0,M11.1.0"),
         name="a summer time without rules"),
    case("date +%Z%z%H", env={"TZ": "EST5EDT"}, out=clock("%Z%z%H", "EST5EDT,M3.2.0,M11.1.0")),
    case("date +%Z%z%H", env={"TZ": "CET-1CEST,"}, out=clock("%Z%z%H", "CET-1CEST,M3.2.0,M11.1.0")),
    case("date +%Z%z%H", env={"TZ": "CET-1CEST,M3.5.0"}, out=clock("%Z%z%H", "CET-1CEST,M3.5.0,M11.1.0"),
         name="a summer time with its start only"),
    # A zone that can't be read is UTC, and is called so; zone rules beyond
    # 24 hours or 59 minutes, or with a name shorter than three letters,
    # can't be read. The sandbox has no zone files, as the device.
    *[case("date +%Z%z", env={"TZ": zone}, sandbox=True, out="UTC+0000\n", name="TZ=%s is UTC" % zone)
      for zone in ["garbage", "Europe", "Europe/Nowhere", "Universal", "", ":garbage", "<garbage>",
                   "/nowhere", "AAA-25", "<+25>-25", "AAA25", "AAA-1:75", "AAA-1BBB-26", "X1", "ABC-",
                   "AAA-1:", "AAA-1,M3.2.0,M11.1.0", "AAA-1 x"]],
    case("date +%Z%z", env={"TZ": "A" * 4096 + "-1"}, out="UTC+0000\n",
         name="a text of zone rules longer than musl reads is UTC"),
    # Zone files are checked before the C library reads them: one that does
    # not hold together is UTC (musl read counts that run past the file's end).
    *[case("date +%Z%z", env={"TZ": "/work/zone"}, files={"zone": data}, sandbox=True, out="UTC+0000\n",
           name="a zone file of " + what) for what, data in BROKEN],
    *[case("date +%Z%z", env={"TZ": zone}, files={"zone": BROKEN[0][1]}, sandbox=True, out="UTC+0000\n",
           name="TZ=%s that does not hold together" % zone) for zone in [":/work/zone", "./zone"]],
    # A footer with a summer time without rules, or with rules that don't
    # parse, is read with the default rules, for every time.
    case("date +%Z%z%H", env={"TZ": "/work/zone"}, files={"zone": SUMMER_WITHOUT_RULES}, sandbox=True,
         out=clock("%Z%z%H", "XST-1XDT" + DEFAULT_RULES), name="a zone file whose footer has no rules"),
    case("date +%Z%z%H", env={"TZ": "/work/zone"}, files={"zone": FOOTER_MONTH_BEYOND_12}, sandbox=True,
         out=clock("%Z%z%H", "XST-1XDT" + DEFAULT_RULES), name="a zone file whose footer's rules don't parse"),
    # Rules that don't parse are no rules, and names are whole.
    *[case("date +%Z%z%H", env={"TZ": "CET-1CEST" + rules}, out=clock("%Z%z%H", "CET-1CEST" + DEFAULT_RULES),
           name="the rules %r are no rules" % rules) for rules in UNPARSABLE_RULES],
    date(["+%Z%z%H"], "%Z%z%H", "CET-1CEST,J1/-1,0/167", name="rules at the ends of their ranges"),
    date(["+%Z%z%H"], "%Z%z%H", "CET-1CEST,M12.5.6/2:59:59,M1.1.0", name="rules at the other ends"),
    case("date +%Z%z%H", env={"TZ": LONG_NAMES}, out=clock("%Z%z%H", LONG_NAMES + DEFAULT_RULES),
         name="a summer time without rules, with names of 150 letters"),
    case("date +%Z", env={"TZ": "ABCDEFGH-1"}, out="ABCDEFGH\n", name="a name of eight letters whole"),
    case("date +%Z%z", env={"TZ": "<ABCDEFGHIJ>-5:30"}, out="ABCDEFGHIJ+0530\n"),
    case("date +%Z%z", env={"TZ": rules_around_today(True).replace("QDT", "QDAYLIGHT")},
         out="QDAYLIGHT+0300\n", name="a summer time's name whole"),
    case("date +%Z%z", env={"TZ": "/work/zone"}, sandbox=True, out="ABCDEFGHIJ+0300\n",
         files={"zone": tzif([(utc(2000, 1, 1), 0)], [(3600, 0, 0)], b"AST\0", "ABCDEFGHIJ-3")},
         name="a name whole in the footer of a zone file"),
    case("date +%Z%z", env={"TZ": "AAA-24:59:59"}, out="AAA+2459\n", name="an offset of 24:59:59"),
    # The device's own zone setting and packed zone data, in a root laid
    # out as a phone's (no zone folder, no /etc/localtime).
    device_case("date +%Z%z", zone_clock("Europe/Berlin", "%Z%z"),
                name="TZ unset: the zone of the device's setting"),
    device_case("date", zone_clock("Europe/Berlin", DEFAULT), name="the default format in the device's zone"),
    device_case("date +%Z%z", zone_clock("Asia/Kolkata", "%Z%z"), tz="Asia/Kolkata",
                name="TZ=Area/City from the packed file"),
    device_case("date +%Z%z", zone_clock("America/St_Johns", "%Z%z"), tz=":America/St_Johns"),
    *[device_case("date +%Z%z", zone_clock(zone, "%Z%z"), tz=zone, name="TZ=%s is a zone" % zone)
      for zone in ["GB-Eire", "NZ-CHAT", "W-SU"]],
    device_case("date +%Z%z", zone_clock("NZ-CHAT", "%Z%z"),
                areas={AREA: property_area(device_props("NZ-CHAT"))},
                name="a device set to a zone whose name looks like rules"),
    device_case("date +%Z%z", zone_clock("Asia/Kolkata", "%Z%z"),
                areas=property_area(device_props("Asia/Kolkata")), name="the single property area of older devices"),
    device_case("date +%Z%z", zone_clock("Asia/Kolkata", "%Z%z"),
                areas={"properties_serial": property_area([]), "property_info": b"\x01\0\0\0" * 40,
                       "u:object_r:default_prop:s0": property_area(device_props(None)),
                       "u:object_r:time_prop:s0": property_area([("persist.sys.timezone", "Asia/Kolkata")]),
                       "u:object_r:vendor_prop:s0": property_area([("ro.vendor.x", "1")])},
                name="the area that holds the setting among others"),
    device_case("date +%Z%z", "GMT+0300\n", areas={AREA: property_area(device_props("GMT+3"))},
                name="a setting of GMT+h is h hours east"),
    device_case("date +%Z%z", "GMT-0530\n", areas={AREA: property_area(device_props("GMT-5:30"))}),
    device_case("date +%Z%z", "GMT+0000\n", areas={AREA: property_area(device_props(None))},
                name="without a setting the zone is GMT"),
    device_case("date +%Z%z", "UTC+0000\n", areas=False, name="no property folder and no /etc/localtime: UTC"),
    device_case("date +%Z%z", "UTC+0000\n", areas={AREA: property_area(device_props("./zone"))},
                files={"zone": WHOLE}, name="a setting that is a path names no file"),
    # The packed files: the first that exists is read, also when it lacks
    # the zone; one that can't be opened is not there.
    *[device_case("date +%Z%z", zone_clock("Europe/Berlin", "%Z%z"), packed_files={path: BERLIN_PACKED},
                  name="a packed file at " + path) for path in PACKED_PATHS],
    device_case("date +%Z%z", zone_clock("America/St_Johns", "%Z%z"),
                packed_files={PACKED_PATHS[0]: packed([("Europe/Berlin", "America/St_Johns")]),
                              PACKED_PATHS[1]: packed([("Europe/Berlin", "Asia/Kolkata")]),
                              PACKED_PATHS[2]: BERLIN_PACKED}, name="installed updates come first"),
    device_case("date +%Z%z", zone_clock("Asia/Kolkata", "%Z%z"),
                packed_files={PACKED_PATHS[1]: packed([("Europe/Berlin", "Asia/Kolkata")]),
                              PACKED_PATHS[2]: BERLIN_PACKED}),
    device_case("date +%Z%z", "UTC+0000\n",
                packed_files={PACKED_PATHS[0]: packed_without("Europe/Berlin"), PACKED_PATHS[1]: BERLIN_PACKED},
                name="a packed file without the zone is the last asked"),
    device_case("date +%Z%z", zone_clock("Europe/Berlin", "%Z%z"), uid=10057,
                files={"/data/misc/zoneinfo/current": Dir(0o700)},
                packed_files={PACKED_PATHS[0]: packed([("Europe/Berlin", "America/St_Johns")]),
                              PACKED_PATHS[1]: BERLIN_PACKED},
                name="an app's user, who can't open the installed updates"),
    # Broken ones are UTC (and the device's GMT for a setting it can't read).
    *[device_case("date +%Z%z", "GMT+0000\n", areas={AREA: data}, name="a property area of " + what)
      for what, data in BROKEN_AREAS],
    *[device_case("date +%Z%z", "UTC+0000\n", packed_files={PACKED: data}, name="a packed file of " + what)
      for what, data in BROKEN_PACKED],
    *[device_case("date +%Z%z", "UTC+0000\n", tz="Europe/Berlin", packed_files={PACKED: data},
                  name="TZ=Europe/Berlin and a packed file of " + what) for what, data in BROKEN_PACKED[:3]],
    # Names that look like rules are the zones of the zone folder.
    *[date(["+%Z%z %H:%M"], "%Z%z %H:%M", zone, name="TZ=%s from the zone folder" % zone)
      for zone in ["GB-Eire", "NZ-CHAT", "W-SU", "EST5EDT"]],
    # A zone of leap seconds has no rules after its table: the type of its
    # last change, as glibc reads it.
    *[date(["+%Z%z"], "%Z%z", "right/" + zone, name="TZ=right/%s" % zone)
      for zone in ["Europe/Berlin", "Asia/Kolkata", "America/St_Johns"]],
    # ... and counts its leap seconds (27 now) with every C library, as the
    # host's (glibc's) localtime does.
    *[date(["+%Y-%m-%d %H:%M:%S %Z%z"], "%Y-%m-%d %H:%M:%S %Z%z", "right/" + zone,
           name="the clock of TZ=right/%s" % zone) for zone in ["Europe/Berlin", "UTC"]],
    # Its seconds since the epoch count the leap seconds in them; its UTC is
    # glibc's gmtime, which leaves them out as its localtime does.
    case("date +%s", env={"TZ": "right/Europe/Berlin"}, out=epoch_seconds, name="%s in TZ=right/Europe/Berlin"),
    date(["-u", "+%Y-%m-%d %H:%M:%S %Z"], "%Y-%m-%d %H:%M:%S GMT", "right/Europe/Berlin", utc=True,
         name="date -u in TZ=right/Europe/Berlin"),
    # Relative paths are from the current folder.
    case("date +%Z%z", env={"TZ": "./zone"}, files={"zone": WHOLE}, out="ZZT+0530\n", name="TZ=./zone"),
    case("date +%Z%z", env={"TZ": "../zone"}, files={"zone": WHOLE, "sub/f": ""}, cwd="sub",
         out="ZZT+0530\n", name="TZ=../zone"),
    case("date +%Z%z", env={"TZ": "GMT"}, sandbox=True, out="GMT+0000\n"),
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
    case(["sh", "-c", "exec date >/dev/full"], status=1, err="date: write error: no space left on device/quota exceeded\n"),
]
run(cases)
