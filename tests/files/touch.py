import calendar
import datetime
import os
import time

from harness import File, MISSING, case, run
from zone_data import AREA, device_case, device_props, leap_seconds, property_area, standard_offset

USAGE = "touch [-a|-m] [-c] [-r <file>|-t <[[CC]YY]MMDDhhmm[.ss]>] [--] FILE...\n"
BAD = "touch: illegal timestamp\n"
OLD_A, OLD_M = 1000000000, 1100000000
# A zone with an offset and daylight-saving time, written out so that no
# zone database is needed.
NEW_YORK = {"TZ": "EST5EDT,M3.2.0,M11.1.0"}
STARTED = int(time.time())


def old(*paths, at=(OLD_A, OLD_M)):
    """Setup: the paths get the access and modification times at."""
    return "; ".join("python3 -c 'import os; os.utime(\"%s\", (%d, %d))'" % (p, *at)
                     for p in paths)


def utc(*fields):
    return calendar.timegm(fields + (0,) * (6 - len(fields)))


NOW = "now"
RO_MOUNT = "mkdir -p $ROOT/work/ro && mount -t tmpfs -o ro none $ROOT/work/ro"
RO_MOUNT_WITH_FILE = ("mkdir -p $ROOT/work/ro && mount -t tmpfs none $ROOT/work/ro && "
                      "echo x > $ROOT/work/ro/f && mount -o remount,ro $ROOT/work/ro")


def times(path, atime, mtime):
    """path has these whole-second times; NOW means set during the run."""
    def near_now(t):
        return STARTED - 5 <= t <= int(time.time()) + 5

    def check(work):
        st = os.stat(os.path.join(work, path))
        for label, got, want in (("atime", int(st.st_atime), atime),
                                 ("mtime", int(st.st_mtime), mtime)):
            ok = near_now(got) if want is NOW else got == want
            if not ok:
                return "%s %s %d, expected %s" % (path, label, got, want)
        return None
    return check


def stamp_in(zone, *fields):
    """What touch -t makes of a stamp in zone: the local time as standard
    time, less the zone's standard offset of today (the same as in UTC but
    where the standard offset changed since)."""
    then = standard_offset(zone, datetime.datetime(*fields))
    return utc(*fields) - then + standard_offset(zone)


def device_stamp(stamp, zone, tz, *fields, **kw):
    """touch -t in a root laid out as a phone's (see zone_data)."""
    t = stamp_in(zone, *fields)
    return device_case(["touch", "-t", stamp, "f"], "", tz=tz, check=times("f", t, t), **kw)


def bad_stamp(stamp):
    return case(["touch", "-t", stamp, "f"], err=BAD, status=1, expect={"f": MISSING},
                name="illegal stamp %s" % stamp)


this_year = time.gmtime().tm_year

cases = [
    case(["sh", "-c", "umask 022 && exec touch f"], expect={"f": File("", 0o644)},
         check=times("f", NOW, NOW), name="touch creates a missing file"),
    case(["sh", "-c", "umask 077 && exec touch f"], expect={"f": File("", 0o600)},
         name="a new file gets 0666 less the umask"),
    case("touch f", files={"f": "data"}, setup=old("f"), expect={"f": "data"},
         check=times("f", NOW, NOW), name="an existing file keeps its bytes"),
    case("touch -c missing", err="touch: missing: file not found\n", expect={"missing": MISSING}),
    # A file that can't be created: the failing open's own error, status 0.
    case("touch ro/x", sandbox=True, root_setup=RO_MOUNT, err="touch: ro/x: read-only file system\n",
         name="touch on a read-only file system"),
    case("touch -t 202001010000 ro/x ro/y", sandbox=True, root_setup=RO_MOUNT,
         err="touch: ro/x: read-only file system\ntouch: ro/y: read-only file system\n",
         name="touch -t on a read-only file system"),
    case("touch -m ro/x", sandbox=True, root_setup=RO_MOUNT,
         err="touch: ro/x: read-only file system\n", name="touch -m on a read-only file system"),
    case("touch ro/f", sandbox=True, root_setup=RO_MOUNT_WITH_FILE,
         err="touch: ro/f: read-only file system\n", name="an existing file on a read-only file system"),
    case("touch nodir/x", err="touch: nodir/x: file not found\n", expect={"nodir": MISSING}),
    case("touch file/x", files={"file": "data"}, expect={"file": "data"},
         err="touch: file/x: a component of the path is not a directory\n"),
    case("touch -c f", files={"f": "x"}, setup=old("f"), check=times("f", NOW, NOW)),
    case("touch -a f", files={"f": ""}, setup=old("f"), check=times("f", NOW, OLD_M)),
    case("touch -m f", files={"f": ""}, setup=old("f"), check=times("f", OLD_A, NOW)),
    case("touch -am f", files={"f": ""}, setup=old("f"), check=times("f", NOW, OLD_M),
         name="-am counts as -a"),
    case("touch -a -m f", files={"f": ""}, err=USAGE, status=1),
    case("touch -r ref f", files={"ref": ""}, setup=old("ref"), check=times("f", OLD_A, OLD_M)),
    case("touch -rref f", files={"ref": ""}, setup=old("ref"), check=times("f", OLD_A, OLD_M)),
    case("touch -a -r ref f", files={"ref": "", "f": ""}, setup=old("ref") + "; " + old("f", at=(5, 6)),
         check=times("f", OLD_A, 6), name="-a -r keeps the own modification time"),
    case("touch -m -r ref f", files={"ref": "", "f": ""}, setup=old("ref") + "; " + old("f", at=(5, 6)),
         check=times("f", 5, OLD_M), name="-m -r keeps the own access time"),
    case("touch -r missing f", err="touch: missing: file not found\n", status=1,
         expect={"f": MISSING}),
    case("touch -r ref -t 202401011200 f", files={"ref": ""}, err=USAGE, status=1,
         expect={"f": MISSING}),
    case("touch -t 202401011200 -t 202401011200 f", err=USAGE, status=1, expect={"f": MISSING}),
    case("touch -t", err=USAGE, status=1, name="-t as the last argument"),
    case("touch -r", err=USAGE, status=1, name="-r as the last argument"),
    case("touch", err=USAGE, status=1),
    case("touch -c", err=USAGE, status=1),
    case("touch - f", err=USAGE, status=1, expect={"f": MISSING}),
    case("touch --x f", err=USAGE, status=1, expect={"f": MISSING}),
    case("touch -x f", err=USAGE, status=1, expect={"f": MISSING}),
    case("touch -- -f", expect={"-f": ""}),
    case("touch f -c", expect={"f": "", "-c": ""}, name="options end at the first operand"),
    case("touch missing/f a", err="touch: missing/f: file not found\n", expect={"a": ""},
         name="a failing file is reported and the run goes on"),
    # Stamps: taken as UTC, the same all year, in any zone.
    # In the device's own zone (TZ unset), and with TZ=Area/City from the
    # packed file: Moscow's standard time was 4 hours east in 2013, 3 today.
    device_stamp("201301011200", "W-SU", None, 2013, 1, 1, 12, areas={AREA: property_area(device_props("W-SU"))},
                 name="a stamp in the device's zone"),
    device_stamp("201301011200", "Europe/Moscow", "Europe/Moscow", 2013, 1, 1, 12,
                 name="a stamp with TZ=Area/City"),
    # A zone of leap seconds counts them: the stamp is that many seconds later.
    *[case("touch -t 202401011200 f", env={"TZ": "right/" + zone},
           check=times("f", *[utc(2024, 1, 1, 12) + leap_seconds(zone, utc(2024, 1, 1, 12) + 27)] * 2),
           name="a stamp in right/" + zone) for zone in ["UTC", "Asia/Kolkata"]],
    case("touch -t 198001011200 f", env={"TZ": "right/UTC"},
         check=times("f", *[utc(1980, 1, 1, 12) + leap_seconds("UTC", utc(1980, 1, 1, 12) + 9)] * 2),
         name="a stamp of 1980 in right/UTC, 9 leap seconds on"),
    case("touch -t 202401011200 f", env={"TZ": "UTC0"}, check=times("f", utc(2024, 1, 1, 12),
                                                                     utc(2024, 1, 1, 12))),
    case("touch -t 202401011200 f", env=NEW_YORK, check=times("f", utc(2024, 1, 1, 12),
                                                               utc(2024, 1, 1, 12)),
         name="a winter stamp in a zone with an offset"),
    case("touch -t 202407011200.30 f", env=NEW_YORK,
         check=times("f", utc(2024, 7, 1, 12, 0, 30), utc(2024, 7, 1, 12, 0, 30)),
         name="a summer stamp means the same instant as in winter"),
    case("touch -t 202407011200 f", env={"TZ": "UTC0"},
         check=times("f", utc(2024, 7, 1, 12), utc(2024, 7, 1, 12))),
    case("touch -t07011200.05 f", env={"TZ": "UTC0"},
         check=times("f", utc(this_year, 7, 1, 12, 0, 5), utc(this_year, 7, 1, 12, 0, 5)),
         name="eight digits take the current year"),
    case("touch -t 6912312359 f", env={"TZ": "UTC0"},
         check=times("f", utc(2069, 12, 31, 23, 59), utc(2069, 12, 31, 23, 59))),
    case("touch -t 7001021200 f", env={"TZ": "UTC0"},
         check=times("f", utc(1970, 1, 2, 12), utc(1970, 1, 2, 12))),
    case("touch -a -t 202401011200 f", files={"f": ""}, setup=old("f"), env={"TZ": "UTC0"},
         check=times("f", utc(2024, 1, 1, 12), OLD_M)),
    case("touch -m -t 202401011200 f", files={"f": ""}, setup=old("f"), env={"TZ": "UTC0"},
         check=times("f", OLD_A, utc(2024, 1, 1, 12))),
    bad_stamp("202413011200"),
    bad_stamp("202400011200"),
    bad_stamp("202401001200"),
    bad_stamp("202401322400"),
    bad_stamp("202401012400"),
    bad_stamp("202401011260"),
    bad_stamp("202401011200.60"),
    bad_stamp("0101120.00"),
    bad_stamp("401011200"),
    bad_stamp("02401011200"),
    bad_stamp("1202401011200"),
]
run(cases)
