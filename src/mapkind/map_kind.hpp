// What kind of orientation map a file holds, told by its content: a channel
// text file (.ctf) by its first line, an HDF5 file (.h5oina, EDAX .h5) by its
// signature; anything else is an .ang. Kept apart from the readers (and the
// HDF5 library) so that tjmap can name a map it does not read.
#pragma once

#include <string>

namespace tjmap::mapformat {

enum class map_format { ang, ctf, hdf5 };

// The format of the file's content; throws io_error when it cannot be read.
// A file that is not a regular file (a FIFO) is not read here and counts as .ang.
map_format detect_map_format(const std::string& path);

// Whether the file holds a map of another format than .ang; false also when it
// cannot be read (the .ang reading then reports that as it always has).
bool is_other_map_format(const std::string& path);

// "channel text (.ctf)", "HDF5", ".ang".
const char* map_format_name(map_format format);

// For a file whose content is channel text or HDF5: how to have it read (tjmap's
// page reads .ang maps only); empty for an .ang or a file that cannot be read.
std::string other_format_advice(const std::string& path);

}  // namespace tjmap::mapformat
