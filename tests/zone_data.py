"""The device's zone setting and zone data, for the tests of the tools that
read local time: a packed zone file made from a few zones of this machine's
zone folder, and property areas holding persist.sys.timezone among other
properties; whole ones, and ones that do not hold together, which every tool
takes for UTC.  Expected times come from Python's zoneinfo over this
machine's zone folder, never from the tools."""

import datetime
import struct
import zoneinfo

from harness import case

ZONE_FOLDER = "/usr/share/zoneinfo"
# Where the device's library finds them, in the order it looks.
PACKED_PATHS = ["/data/misc/zoneinfo/current/tzdata", "/apex/com.android.tzdata/etc/tz/tzdata",
                "/system/usr/share/zoneinfo/tzdata"]
PACKED = PACKED_PATHS[1]
AREA_MAGIC = 0x504F5250
AREA_VERSION = 0xFC6ED0AB


def zone_bytes(name):
    with open("%s/%s" % (ZONE_FOLDER, name), "rb") as f:
        return f.read()


# Names that look like zone rules among them, and "GMT", the device's zone
# when its setting is missing.
ZONES = ["America/St_Johns", "Asia/Kolkata", "Europe/Berlin", "Europe/Moscow", "GB-Eire", "GMT", "NZ-CHAT",
         "Pacific/Chatham", "W-SU"]


def packed(zones=ZONES, version=b"2024a", entries=None):
    """A packed file of the zones (names of this machine's zone folder, or
    (name, the zone whose file it gets)): header, index of 52-byte entries,
    then the zone files.  entries, given, replaces the index: (name, start,
    length) each."""
    pairs = [z if isinstance(z, tuple) else (z, z) for z in zones]
    blobs = [zone_bytes(source) for _, source in pairs]
    starts = [sum(len(b) for b in blobs[:i]) for i in range(len(blobs))]
    rows = entries if entries is not None else [(n.encode(), s, len(b)) for (n, _), s, b in zip(pairs, starts, blobs)]
    index = b"".join(n.ljust(40, b"\0") + struct.pack(">LLL", s, n_bytes, 0) for n, s, n_bytes in rows)
    data_offset = 24 + len(index)
    data = b"".join(blobs)
    head = b"tzdata" + version + b"\0" + struct.pack(">LLL", 24, data_offset, data_offset + len(data))
    return head + index + data


def property_area(props, magic=AREA_MAGIC, version=AREA_VERSION, offsets=None):
    """A property area holding props ((name, value) in order of insertion):
    the 128-byte header, then the trie, each level a binary search tree of
    its nodes by name length, then bytes.  offsets, given, gets the offset
    (from the start of the data) of each node by its dotted name, and of
    each record by its property's name and "=" ("persist.sys.timezone=")."""
    data = bytearray()
    offsets = {} if offsets is None else offsets

    def put(b):
        at = len(data)
        data.extend(b + b"\0" * (-len(b) % 4))
        return at

    def field(node, i):
        return struct.unpack_from("<L", data, node + 4 * i)[0]

    def set_field(node, i, value):
        struct.pack_into("<L", data, node + 4 * i, value)

    def new_node(name):
        return put(struct.pack("<5L", len(name), 0, 0, 0, 0) + name + b"\0")

    root = new_node(b"")
    for name, value in props:
        node = root
        parts = name.encode().split(b".")
        for depth, part in enumerate(parts):
            parent, slot = node, 4
            node = field(node, 4)
            while node:
                there = bytes(data[node + 20:node + 20 + field(node, 0)])
                if (len(part), part) == (len(there), there):
                    break
                parent, slot = node, 2 if (len(part), part) < (len(there), there) else 3
                node = field(node, slot)
            if not node:
                node = new_node(part)
                set_field(parent, slot, node)
            offsets[b".".join(parts[:depth + 1]).decode()] = node
        value = value.encode()
        record = put(struct.pack("<L", len(value) << 24) + value.ljust(92, b"\0") + name.encode() + b"\0")
        set_field(node, 1, record)
        offsets[name + "="] = record
    head = struct.pack("<4L", len(data), 1, magic, version) + b"\0" * 112
    return head + bytes(data)


def device_props(zone):
    """The properties of a device set to zone (None: no zone set): siblings
    on every level, and names that end where others go on."""
    props = [("ro.build.version.sdk", "29"), ("persist.sys.locale", "de-DE"),
             ("persist.sys.usb.config", "mtp"), ("persist.radio.multisim", "ss"),
             ("ro.product.model", "Q1"), ("persist.sys.timezone.x", "Asia/Tokyo"),
             ("persist.sys.language", "de"), ("sys.boot_completed", "1")]
    if zone is not None:
        props.insert(3, ("persist.sys.timezone", zone))
    return props


BERLIN_OFFSETS = {}
BERLIN_AREA = property_area(device_props("Europe/Berlin"), offsets=BERLIN_OFFSETS)
# The fields of a node: 1 its record, 2 and 3 the nodes before and after it
# on its level, 4 its level below.
PROP, LEFT, RIGHT, CHILDREN = 1, 2, 3, 4


def berlin_with(*changes):
    """BERLIN_AREA with fields changed: (dotted name, field, value) each;
    a field of 0 is the record's first word, its serial."""
    area = BERLIN_AREA
    for name, field, value in changes:
        at = 128 + BERLIN_OFFSETS[name] + 4 * field
        area = area[:at] + struct.pack("<L", value) + area[at + 4:]
    return area


# The ways a property area fails to hold the zone, each named: the tools
# then take the device's "GMT".
BROKEN_AREAS = [
    ("a bad magic", property_area(device_props("Europe/Berlin"), magic=0x504F5251)),
    ("a bad version", property_area(device_props("Europe/Berlin"), version=0xFC6ED0AC)),
    ("a file cut inside its header", BERLIN_AREA[:100]),
    ("a file cut inside its trie", BERLIN_AREA[:200]),
    ("a level's offset past the end", berlin_with(("persist.sys", CHILDREN, 0xFFFFFF00))),
    ("a node past the end", berlin_with(("persist.sys", CHILDREN, len(BERLIN_AREA) - 128 - 10))),
    ("a record's offset past the end", berlin_with(("persist.sys.timezone", PROP, len(BERLIN_AREA) - 128 - 40))),
    ("a loop of one node", berlin_with(("persist.sys.locale", RIGHT, BERLIN_OFFSETS["persist.sys.locale"]))),
    ("a loop of two nodes", berlin_with(("persist.sys.locale", RIGHT, BERLIN_OFFSETS["persist.sys.usb"]),
                                        ("persist.sys.usb", RIGHT, BERLIN_OFFSETS["persist.sys.locale"]))),
    ("a level that leads back up", berlin_with(("persist.sys", CHILDREN, BERLIN_OFFSETS["persist"]))),
    ("a value longer than its room", berlin_with(("persist.sys.timezone=", 0, 200 << 24))),
    ("no zone among the properties", property_area(device_props(None))),
    ("an empty file", b""),
]


def packed_without(name, zones=ZONES):
    return packed([z for z in zones if z != name])


# The ways a packed file fails to give a zone, each named.
BERLIN_PACKED = packed()
BROKEN_PACKED = [
    ("a bad magic", b"tzdatx" + BERLIN_PACKED[6:]),
    ("a file cut inside its header", BERLIN_PACKED[:20]),
    ("a file cut inside its index", BERLIN_PACKED[:24 + 52 * 2 + 10]),
    ("an index past the end", BERLIN_PACKED[:12] + struct.pack(">LL", 24, 0x7FFFFFFF) + BERLIN_PACKED[20:]),
    ("a zone past the end", packed(entries=[(b"Europe/Berlin", 0xFFFFFF00, 4000)])),
    ("a zone longer than the file", packed(entries=[(b"Europe/Berlin", 0, 0xFFFFFFF0)])),
    ("the zone not there", packed_without("Europe/Berlin")),
    ("a zone file cut short", packed(entries=[(b"Europe/Berlin", 0, 500)])),
    ("an empty file", b""),
]


def zone_clock(zone, fmt):
    """Accepts the output when it is the time of a second of the last few in
    zone (a name of this machine's zone folder), as fmt gives it."""
    def check(got):
        z = zoneinfo.ZoneInfo(zone)
        now = datetime.datetime.now(datetime.timezone.utc)
        texts = [(now - datetime.timedelta(seconds=s)).astimezone(z).strftime(fmt) + "\n" for s in range(10)]
        return None if got.decode(errors="replace") in texts else "%r is none of %r" % (got, texts[:2])
    return check


def at_in(zone, t, fmt):
    """The time t (seconds since the epoch) in zone, as fmt gives it."""
    return datetime.datetime.fromtimestamp(t, zoneinfo.ZoneInfo(zone)).strftime(fmt)


def leap_seconds(zone, t):
    """The leap seconds that this machine's right/zone counts by the time t
    (seconds since the epoch, leap seconds counted): the correction of the
    last record of the file's leap table (its 64-bit data) at or before t."""
    data = zone_bytes("right/" + zone)
    first = sum(n * size for n, size in zip(struct.unpack(">6l", data[20:44]), (1, 1, 8, 5, 6, 1)))
    second = data[44 + first:]
    _, _, leaps, changes, types, chars = struct.unpack(">6l", second[20:44])
    start = 44 + changes * 9 + types * 6 + chars
    records = [struct.unpack(">ql", second[start + 12 * i:start + 12 * i + 12]) for i in range(leaps)]
    return ([0] + [correction for at, correction in records if at <= t])[-1]


def at_in_right(zone, t, fmt):
    """The time t in right/zone, as fmt gives it: the local time of its
    type at t (zoneinfo reads no leap seconds), less the leap seconds
    counted by t (t is no leap second itself)."""
    local = datetime.datetime.fromtimestamp(t, zoneinfo.ZoneInfo("right/" + zone)).replace(tzinfo=None)
    return (local - datetime.timedelta(seconds=leap_seconds(zone, t))).strftime(fmt)


def standard_offset(zone, when=None):
    """The offset east of UTC, in seconds, of the standard time of zone at
    when (a naive local datetime; None: now)."""
    z = zoneinfo.ZoneInfo(zone)
    at = when.replace(tzinfo=z) if when else datetime.datetime.now(z)
    return int((at.utcoffset() - at.dst()).total_seconds())


def device_root(area_files):
    """A root_setup snippet: the sandbox's /dev, a folder of its own with the
    host's null device, whose __properties__ holds area_files (a dict of
    names to where they were laid in the root), or is the single area
    file of a device before Android 8 (a str)."""
    steps = ['mount -t tmpfs -o mode=755 none "$ROOT/dev"', ': > "$ROOT/dev/null"',
             'mount --bind /dev/null "$ROOT/dev/null"']
    if isinstance(area_files, str):
        steps.append('cp "$ROOT%s" "$ROOT/dev/__properties__"' % area_files)
    elif area_files is not None:
        steps.append('mkdir "$ROOT/dev/__properties__"')
        steps += ['cp "$ROOT%s" "$ROOT/dev/__properties__/%s"' % (src, name) for name, src in area_files.items()]
    return " && ".join(steps)


AREA = "u:object_r:system_prop:s0"


def device_layout(areas=None, packed_files=None):
    """The files and the root_setup step of a root laid out as a phone's:
    property areas (names to bytes; a bytes value alone is the single area
    file of a device before Android 8; False: no property folder at all)
    holding the zone, and packed files (paths to bytes); no zone folder and
    no /etc/localtime."""
    areas = {AREA: BERLIN_AREA} if areas is None else areas
    files = dict({PACKED: BERLIN_PACKED} if packed_files is None else packed_files)
    if areas is False:
        layout = None
    elif isinstance(areas, bytes):
        files["/areas/single"] = areas
        layout = "/areas/single"
    else:
        files.update({"/areas/" + name: data for name, data in areas.items()})
        layout = {name: "/areas/" + name for name in areas}
    return files, device_root(layout)


def device_case(args, out, tz=None, areas=None, packed_files=None, files=None, **kw):
    """A case in a root laid out as a phone's (see device_layout), with TZ
    set to tz (None: unset)."""
    laid, setup = device_layout(areas, packed_files)
    return case(args, out=out, sandbox=True, env={"TZ": tz}, files=dict(files or {}, **laid),
                root_setup=setup, **kw)
