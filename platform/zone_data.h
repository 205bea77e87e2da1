// The device's own zone setting and zone data, read as its C library reads
// them, in place of the zone folders and /etc/localtime that other systems
// have (and that musl alone would look for):
// - the setting is the system property persist.sys.timezone, kept in the
//   read-only property areas under /dev/__properties__ (a trie of the
//   dot-separated parts of the names, each level a binary search tree);
// - the zones sit in one packed file, an index of names over the zone files
//   (TZif) one after the other, of which the first that opens is the one.
// Both are outside input: every offset, length and count is checked
// against the file's size, and a file that does not hold together holds
// nothing.
#pragma once

#include <cstddef>

// The longest value of a property, with its NUL.
constexpr size_t property_value_max = 92;

enum class property_found { no_areas, missing, found };

// The zone name of persist.sys.timezone in value: found; missing when the
// property areas hold none (the device's library then takes "GMT");
// no_areas without a property folder or file at all (not a device).
property_found read_zone_property(char (&value)[property_value_max]);

// Reads the regular file at path into bytes (room bytes at most): its size,
// or -1 for one that can't be opened, is of another kind (a FIFO would hold
// the tool) or does not fit.
long read_zone_file(const char *path, unsigned char *bytes, size_t room);

// Reads the zone file of the zone name from the packed file into bytes
// (room bytes at most); its size, or -1 when the packed file lacks it, does
// not hold together, or is not there.
long read_packed_zone(const char *name, unsigned char *bytes, size_t room);
