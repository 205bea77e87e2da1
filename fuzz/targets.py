"""The fuzz targets: one row per parser of outside input.

kind:
  argv     the input is the tool's argument vector (NUL-separated words
           after the command name); args are not used.
  stdin    the input is the tool's standard input.
  file     the input is a file, named where args has "@@".
  fixture  the input is the system file named by path, read by the tool.
  env      the input is the value of the environment variable var (up to
           a first NUL byte).
env gives the tool's environment entries of its own (TZ naming a fixture,
say; None unsets one).  stdin_file names the tool's standard input where the input is not;
tty gives the tool's standard output a terminal; finite_devices makes
/dev/zero a file of 4 KiB, which ends; small_root gives the runs a root of
the fixture folders alone (/system, /proc, /work, /tmp, /data, /dev), for
tools that the fuzzer soon teaches to walk all of /.  Seeds are lists of
words (argv) or byte strings; dict holds the parser's keywords and
operators for the fuzzer.
"""

import os
import sys

# The zone files of the tests are the zone-file target's seeds.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
import zone_data  # noqa: E402
import zone_files  # noqa: E402

# What /dev/zero holds where a target has it end.  The random devices stay
# the host's: the fuzzer itself reads /dev/urandom for ever.
FINITE_DEVICES = {"zero": bytes(4096)}

PASSWD = b"root:x:0:0:root:/root:/bin/sh\nshell:x:2000:2000::/:/bin/sh\n"
GROUP = b"root:x:0:\nshell:x:2000:\ninet:x:3003:shell\n"
FSTAB = b"/dev/block/sda1 /data ext4 rw,noatime 0 0\ntmpfs /mnt/t tmpfs defaults 0 0\n"
MOUNTS = b"rootfs / rootfs rw 0 0\ntmpfs /tmp tmpfs rw,nosuid 0 0\nproc /proc proc rw 0 0\n"
# The sandbox's /proc files, but for the one that a target may fuzz.
PROC_FILES = {"mounts": MOUNTS, "filesystems": b"nodev\ttmpfs\n\text4\n", "modules": b""}
TAR_SEED = None  # made by the runner with GNU tar
# A zone of changes each spring and autumn and rules after them, as a zone
# of the tz database has.
ZONE_WITH_RULES = zone_files.tzif(
    [(zone_files.utc(y, m, d, 1), i) for y in range(2000, 2004) for m, d, i in ((3, 26, 1), (10, 29, 0))],
    zone_files.XST_XDT, b"XST\0XDT\0", "XST-1XDT,M3.5.0,M10.5.0/3")
# The device's zone setting and packed zone data, whole and broken.
PROPERTY_SEEDS = ([zone_data.BERLIN_AREA, zone_data.property_area(zone_data.device_props("GMT+3")),
                   zone_data.property_area(zone_data.device_props("NZ-CHAT"))]
                  + [data for _, data in zone_data.BROKEN_AREAS])
PACKED_SEEDS = ([zone_data.packed(["Europe/Berlin", "GMT"]), zone_data.packed([("Europe/Berlin", "NZ-CHAT")])]
                + [data for _, data in zone_data.BROKEN_PACKED if len(data) < 4096])
ZONE_SEEDS = ([ZONE_WITH_RULES, zone_files.WHOLE, zone_files.SUMMER_WITHOUT_RULES,
               zone_files.FOOTER_MONTH_BEYOND_12] + [data for _, data in zone_files.BROKEN])


def login_record(user, line, kind=7, pid=100):
    """One 400-byte record of the login-record file that write reads."""
    r = bytearray(400)
    r[0:2] = kind.to_bytes(2, "little")
    r[4:8] = pid.to_bytes(4, "little")
    r[8:8 + len(line)] = line
    r[44:44 + len(user)] = user
    return bytes(r)


MODES = [["755"], ["u+x,g-w"], ["a=r"], ["+t"], ["go-w,u+s"], ["0644"], ["u=rwx,o="]]
MODE_DICT = ["u", "g", "o", "a", "+", "-", "=", "r", "w", "x", "s", "t", ","]

TARGETS = [
    # arguments
    dict(name="chmod-mode", kind="argv", tool="chmod", small_root=True, seeds=[m + ["f"] for m in MODES], dict=MODE_DICT),
    dict(name="mkdir-mode", kind="argv", tool="mkdir", seeds=[["-m"] + m + ["d"] for m in MODES], dict=MODE_DICT),
    dict(name="install-mode", kind="argv", tool="install", seeds=[["-m"] + m + ["-d", "d"] for m in MODES], dict=MODE_DICT),
    dict(name="mknod-mode", kind="argv", tool="mknod", seeds=[["-m"] + m + ["p", "p"] for m in MODES] + [["n", "c", "1", "3"]], dict=MODE_DICT + ["b", "c", "u", "p"]),
    dict(name="touch-stamp", kind="argv", tool="touch", seeds=[["-t", "202612161200.30", "f"], ["-t", "12161200", "f"], ["-c", "-t", "9912312359", "f"]], dict=[".", "-t", "-r", "-a", "-m", "-c"]),
    dict(name="test-expr", kind="argv", tool="test", seeds=[["-f", "/bin/test"], ["1", "-lt", "2"], ["!", "a", "=", "b", "-o", "x"], ["(", "-n", "x", ")", "-a", "-z", ""], ["-99999999999999999999", "-eq", "1"]], dict=["-a", "-o", "!", "(", ")", "=", "!=", "-eq", "-ne", "-lt", "-le", "-gt", "-ge", "-f", "-d", "-e", "-n", "-z", "-nt", "-ot", "-ef", "-L", "-h", "-t"]),
    # dd copies an endless input for ever by design: its inputs, /dev/zero
    # too, are files that end
    dict(name="dd-operands", kind="argv", tool="dd", finite_devices=True, stdin_file="/system/etc/passwd", seeds=[["if=/work/f", "of=/dev/null", "bs=1k", "count=4"], ["of=/dev/null", "ibs=3", "obs=5", "skip=2", "seek=1", "count=3"], ["if=/work/f", "of=/work/o", "bs=2w", "seek=2"], ["ibs=7", "obs=2", "count=3c"], ["if=/dev/zero"]], dict=["if=", "of=", "bs=", "ibs=", "obs=", "count=", "skip=", "seek=", "/work/f", "/work/o", "k", "c", "w", "x"]),
    dict(name="sleep-time", kind="argv", tool="sleep", seeds=[["0.01"], ["0:0:0"], [":0:0"], ["0s"], ["0m"]], dict=[":", ".", "s", "m", "h", "d", "--help", "--version"]),
    dict(name="minisleep-time", kind="argv", tool="minisleep", seeds=[["0"], ["0d"], ["0h"], ["0m"]], dict=["d", "h", "m"]),
    dict(name="head-count", kind="argv", tool="head", args=["/dev/null"], seeds=[["-n", "3"], ["-c", "10"], ["-5"], ["-vq"]], dict=["-n", "-c", "-v", "-q"]),
    dict(name="tail-count", kind="argv", tool="tail", args=["/dev/null"], seeds=[["-n", "3"], ["-c", "+10"], ["-5"], ["+2"], ["-qv"]], dict=["-n", "-c", "-q", "-v", "+", "-s", "-p"]),
    dict(name="chown-owner", kind="argv", tool="chown", small_root=True, seeds=[["shell:inet", "f"], ["0.0", "f"], ["root:", "f"], [":inet", "f"], ["2000", "f"]], dict=[":", ".", "root", "shell", "inet"]),
    dict(name="date-format", kind="argv", tool="date", seeds=[["+%Y-%m-%d %H:%M:%S"], ["+%s %a %b %j %%"], ["-u", "+%c"]], dict=["%Y", "%m", "%d", "%H", "%M", "%S", "%s", "%a", "%b", "%c", "%j", "%%", "+"]),
    dict(name="echo-escapes", kind="argv", tool="echo", seeds=[["-e", "a\\tb\\n\\0101\\c"], ["-n", "-e", "\\x41\\\\"], ["-E", "\\n"]], dict=["-e", "-n", "-E", "\\", "\\0", "\\c", "\\n", "\\x"]),
    dict(name="nice-number", kind="argv", tool="nice", seeds=[["-5", "true"], ["-n", "3", "true"], ["--10", "true"]], dict=["-n", "-", "true"]),
    dict(name="renice-number", kind="argv", tool="renice", seeds=[["5", "1"], ["-3", "999999"]], dict=["-", "+"]),
    dict(name="tr-sets", kind="argv", tool="tr", stdin_file="/system/etc/passwd", seeds=[["a-z", "A-Z"], ["-d", "\\n\\t"], ["-s", "a-c"], ["-c", "a", "\\101"], ["-t", "abc", "x-z"]], dict=["-c", "-d", "-s", "-t", "\\", "-", "\\n", "\\0"]),
    dict(name="uname-options", kind="argv", tool="uname", seeds=[["-a"], ["-snrvmp"]], dict=["-a", "-s", "-n", "-r", "-v", "-m", "-p"]),
    dict(name="mount-options", kind="argv", tool="mount", seeds=[["-o", "ro,remount", "/dev/block/sda1", "/data"], ["-t", "tmpfs", "-o", "size=1m,mode=755,nosuid,nodev,noexec", "none", "/tmp"], ["-o", "bind", "-o", "x=1,,ro,", "/work", "/tmp"], ["-r", "-o", "rw,sync,atime,noatime,dev,exec,suid,diratime,nodiratime,async,defaults,noauto", "-t", "ext4", "/dev/x", "/mnt"], ["-a", "-o", "remount,ro,mode=0"], ["-w", "-o", "remount", "/data"]], dict=["async", "atime", "defaults", "noauto", "dev", "diratime", "exec", "noatime", "nodev", "nodiratime", "noexec", "nosuid", "remount", "ro", "rw", "suid", "sync", "bind", ",", "=", "-o", "-t", "-a", "-n", "-r", "-w"]),
    # data on standard input
    dict(name="tar-list", kind="stdin", tool="tar", args=["tvf", "-"], seeds="tar"),
    dict(name="tar-extract", kind="stdin", tool="tar", args=["xf", "-"], cwd="/work/x", seeds="tar"),
    dict(name="uudecode", kind="stdin", tool="uudecode", cwd="/work/x", seeds=[b"begin 644 out\n#86)C\n`\nend\n", b"begin 600 o\nM86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7HQ,C,T-38W.#DP86)C9&5F9VAI\n`\nend\n"]),
    dict(name="tail-lines", kind="stdin", tool="tail", args=["-n", "3"], seeds=[b"a\nb\nc\nd\n", b"x", b"\n\n\n"]),
    dict(name="tail-from", kind="stdin", tool="tail", args=["-c", "+3"], seeds=[b"abcdef\n"]),
    dict(name="uniq", kind="stdin", tool="uniq", args=["-c", "-s", "1"], seeds=[b"a\na\nb\nab\nab\n", b"x"]),
    dict(name="strings", kind="stdin", tool="strings", args=["-n", "3"], seeds=[b"\x00abcd\x01efgh\n\x7fijk", b"short"]),
    dict(name="wc", kind="stdin", tool="wc", args=["-cwlL"], seeds=[b"one two\nthree\n", b"\t\x0b\x0c\r  x"]),
    dict(name="cat-vet", kind="stdin", tool="cat", args=["-vet"], seeds=[b"a\tb\x01\x7f\x80\xff\n", b"\n\n"]),
    dict(name="cmp", kind="file", tool="cmp", args=["-l", "@@", "/system/etc/passwd"], seeds=[PASSWD, PASSWD[:-3] + b"xx\n", b""]),
    # system files
    dict(name="mount-fstab", kind="fixture", path="/system/etc/fstab", tool="mount", args=["-a"], seeds=[FSTAB, b"# comment\n\n/dev/x  /y  auto  ro,remount  0 0"]),
    dict(name="mount-list", kind="fixture", path="/proc/mounts", tool="mount", args=[], seeds=[MOUNTS]),
    dict(name="df-mounts", kind="fixture", path="/proc/mounts", tool="df", args=[], seeds=[MOUNTS]),
    dict(name="lsmod", kind="fixture", path="/proc/modules", tool="lsmod", args=[], seeds=[b"snd 1234 2 snd_pcm,snd_timer, Live 0x0000000000000000\nfoo 10 0 - Live 0x0\n"]),
    dict(name="id-passwd", kind="fixture", path="/system/etc/passwd", tool="id", args=["shell"], seeds=[PASSWD, b"shell:x:-5:99999999999999:\n:::::::\n"]),
    dict(name="id-group", kind="fixture", path="/system/etc/group", tool="id", args=["shell"], seeds=[GROUP]),
    dict(name="ls-passwd", kind="fixture", path="/system/etc/passwd", tool="ls", args=["-ln", "/system/etc"], seeds=[PASSWD]),
    dict(name="ls-group", kind="fixture", path="/system/etc/group", tool="ls", args=["-l", "/system/etc"], seeds=[GROUP]),
    dict(name="write-utmp", kind="fixture", path="/tmp/run/utmp", tool="write", args=["shell"], tty=True, seeds=[login_record(b"shell", b"pts/0"), login_record(b"root", b"pts/0") + login_record(b"shell", b"pts/9") + login_record(b"shell", b"pts/0"), login_record(b"sh", b"../pts/0", kind=8), login_record(b"shell" * 7, b"p" * 32), b"x" * 399]),
    dict(name="chown-passwd", kind="fixture", path="/system/etc/passwd", tool="chown", args=["shell:inet", "/work/f"], seeds=[PASSWD]),
    # the zone file that TZ names, checked before the C library reads it
    dict(name="zone-file", kind="fixture", path="/work/zone", tool="date", args=["+%Z %z %c"],
         env={"TZ": "/work/zone"}, seeds=ZONE_SEEDS,
         dict=["TZif", "TZif2", "TZif3", ",M", ",J", "/", "<", ">", "-1", "XST", "XDT"]),
    # the device's zone setting, read from its property area without TZ
    # (None: unset), and its packed zone data, read for the name TZ gives
    dict(name="zone-property", kind="fixture", path="/dev/__properties__/u:object_r:system_prop:s0", tool="date",
         args=["+%Z %z %c"], env={"TZ": None}, seeds=PROPERTY_SEEDS,
         dict=["persist", "sys", "timezone", "GMT+", "GMT-", "PROP"]),
    dict(name="zone-packed", kind="fixture", path="/apex/com.android.tzdata/etc/tz/tzdata", tool="date",
         args=["+%Z %z %c"], env={"TZ": "Europe/Berlin"}, seeds=PACKED_SEEDS,
         dict=["tzdata", "tzdata2024a", "Europe/Berlin", "TZif2"]),
    # the environment
    dict(name="ls-colours", kind="env", var="LS_COLORS", tty=True, tool="ls", args=["-dF", "/dev/null", "/work", "/work/f", "/proc/self", "/bin/ls"], seeds=[b"di=01;34:ln=01;36:ex=01;32", b"*.c=01;31:fi=0:or=31", b"ex=01;32:di=01;34", b"bd=40;33:cd=40;33:pi=33:so=35", b"*f=1:*ls=2:*=3:f", b"fi=1:fi=2:e"], dict=["di=", "ln=", "ex=", "fi=", "or=", "pi=", "so=", "bd=", "cd=", "*", ":", "=", ";", "01"]),
]
