#pragma once
// Replacing a whole file so that a crash or a failed write never leaves half
// of it: readers see either the old file or the complete new one.
#include <filesystem>
#include <string_view>

namespace qlm {

// Writes `bytes` to a temporary file beside `file` (same folder, so the rename
// stays on one file system), flushes it to disk and renames it over `file`.
// A symbolic link is kept and the file it points to is replaced; an existing
// file keeps its permission bits and, where the process may set them, its
// owner and group; a new one gets 0666 under the umask. An existing file the
// effective user may not write is not replaced (false), though the folder
// would allow the rename.
// False on any failure, with errno saying why; `file` is then untouched and
// no temporary file stays.
// Temporary files of `file` that a killed writer left (its process gone, or
// older than an hour) are removed first.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qlm
