#include "support/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace qlm {
namespace {

// Longer than any one write of a settings file or a pending run takes.
constexpr std::chrono::hours kStaleTemporaryAge{1};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Removes the temporary files of `target` that an earlier writer left when
// it was killed between making one and renaming it: those whose process is
// gone, or that are older than any write takes. Another writer's file in
// use is neither.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::filesystem::path& target) {
  const std::string prefix = "." + target.filename().string() + ".tmp-";
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // The names read ".NAME.tmp-PID-COUNTER-RANDOM".
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    const auto [end_of_pid, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || end_of_pid == rest.data() + rest.size() || *end_of_pid != '-' || pid <= 0) continue;
    std::error_code time_error;
    const auto written = std::filesystem::last_write_time(it->path(), time_error);
    const bool old = !time_error && now - written > kStaleTemporaryAge;
    const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (gone || old) {
      std::error_code remove_error;
      std::filesystem::remove(it->path(), remove_error);
    }
  }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& file) {
  std::error_code ec;
  target_ = file;
  if (std::filesystem::is_symlink(file, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(file, ec);
    if (ec) {
      failure_ = ec.value();
      return;
    }
    target_ = resolved;
  }
  if (!target_.has_filename()) {
    failure_ = EINVAL;
    return;
  }
  folder_ = target_.parent_path();
  if (folder_.empty()) folder_ = ".";

  // Renaming needs only the folder's permission, so a file the user may not
  // write would be replaced all the same. Ask as writing it in place would
  // (effective user and groups): a read-only settings file stays as it is.
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    failure_ = errno;
    return;
  }

  RemoveStaleTemporaries(folder_, target_);

  // pid, a counter and a random number keep two writers (threads or
  // processes) from ever sharing a temporary file.
  static std::atomic<std::uint32_t> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temp_ = folder_ / ("." + target_.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random()));
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      failure_ = errno;
      return;
    }
  }
  if (fd_ < 0) {
    failure_ = EEXIST;
    return;
  }

  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // The new file takes the old one's owner where the process may give it
    // (root, or a group the user is in), else at least its group; then its
    // mode, after the owner, since a change of owner may clear mode bits.
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid);
    if (::fchmod(fd_, existing.st_mode & 07777) != 0) failure_ = errno;
  }
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

void AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failure_ != 0) return;
  if (!WriteAll(fd_, bytes)) failure_ = errno;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    errno = failure_ != 0 ? failure_ : EBADF;
    return false;
  }
  if (failure_ == 0 && ::fsync(fd_) != 0) failure_ = errno;
  if (::close(fd_) != 0 && failure_ == 0) failure_ = errno;
  fd_ = -1;
  if (failure_ == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failure_ = errno;
  if (failure_ != 0) {
    ::unlink(temp_.c_str());
    errno = failure_;  // the caller's reason (a full disk), not the clean-up's
    return false;
  }
  // Makes the rename itself durable; a failure here loses nothing written.
  const int folder_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return true;
}

void AtomicFileWriter::Abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
}

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  AtomicFileWriter writer(file);
  writer.Write(bytes);
  return writer.Commit();
}

}  // namespace qlm
