// How cp, mv and install came by the target of one source.
#pragma once

enum class target_marker : int {
    one_pair = 0,          // the only source and its target, as given
    several = 1,           // one of several sources: the target must be a directory
    inside_directory = -1, // the target directory's path with the source's name
};
