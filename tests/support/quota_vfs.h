#pragma once
// A disk that is nearly full, for SQLite: a VFS over the system's that lets
// the files it opens grow by a number of bytes in all and answers any write
// beyond that with SQLITE_FULL, as a full disk does. Writes within a file's
// present size always succeed (a full disk overwrites in place).
#include <cstdint>
#include <string>

namespace qlm::test {

class QuotaVfs {
 public:
  // Registers the VFS under `name` (not as the default).
  explicit QuotaVfs(std::string name);
  ~QuotaVfs();
  QuotaVfs(const QuotaVfs&) = delete;
  QuotaVfs& operator=(const QuotaVfs&) = delete;

  const std::string& Name() const { return name_; }
  // From now on the files may grow by `bytes` more in all.
  void SetRoom(std::uint64_t bytes);
  // How many bytes the files have grown by since the last SetRoom.
  std::uint64_t Grown() const;

  struct State;  // what the VFS's functions share; opaque

 private:
  std::string name_;
  State* state_;
};

}  // namespace qlm::test
