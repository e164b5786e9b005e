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

// The same for bytes that come in pieces (a download as it is inflated):
// the temporary file is made at once, each Write appends, Commit flushes and
// renames it over the file. A writer destroyed (or Abandoned) without a
// successful Commit leaves the file as it was and removes its temporary one.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(const std::filesystem::path& file);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends; a failure is kept and makes Commit fail.
  void Write(std::string_view bytes);
  // False (errno saying why) when any step failed; the file is then untouched.
  bool Commit();
  void Abandon();

 private:
  std::filesystem::path target_;
  std::filesystem::path folder_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int failure_ = 0;  // the first errno met
};

}  // namespace qlm
