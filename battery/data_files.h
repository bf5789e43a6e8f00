// Checks of the data tables installed beside the executable.
#pragma once

#include <filesystem>
#include <optional>

namespace zorvalin {

// Whether `path` is a regular file that can be opened for reading (a FIFO, a device or a
// directory in a table's place is not, and is not waited on).
bool is_regular_file_to_read(const std::filesystem::path& path);

// A binary table passes when its first 4 bytes, read as a little-endian value C, are not 0 and
// equal the CRC-32 of every byte after them.
bool binary_data_file_ok(const std::filesystem::path& path);

// The collision test's limits file: a series of blocks, each opening with the largest number of
// sequences it serves and ending with a line that starts with "#". Returns the limit of the
// first block serving `sequences` (or the last limit read when none does); none when the file
// cannot be opened, holds no limit at all, or a block does not open with a number.
std::optional<int> collision_limit_for(const std::filesystem::path& path, int sequences);

}  // namespace zorvalin
