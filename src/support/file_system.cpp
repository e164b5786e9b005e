/*
 * Reads whole files with POSIX open and read, and finds the executable's folder through
 * /proc/self/exe, a Linux path.
 */
#include "support/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qlm {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::error_code* error) {
  // errno is read at call time, so each caller must have it set to the failure's cause.
  const auto fail = [&] {
    if (error) *error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // read answers 0 at end of file; a folder fails with an error instead and yields nothing.
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int reason = errno;
      ::close(fd);
      // close may change errno, so the read's reason is put back before it is reported.
      errno = reason;
      return fail();
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error) error->clear();
  return bytes;
}

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) return executable.parent_path();
  // When this also fails, an empty path is returned.
  return std::filesystem::current_path(error);
}

}  // namespace qlm
