/*
 * Implements QuotaVfs as a copy of SQLite's default VFS with its open, delete, access and
 * full-path entries replaced, so every file it opens is wrapped in a QuotaFile. SQLite allocates
 * each file buffer with room for a QuotaFile followed by the system's own file, and Open builds
 * the real file in that trailing space. Every I/O call is forwarded to the real file unchanged,
 * except Write, which charges any growth against the byte budget in the shared State. SetRoom
 * resets that budget, and Grown reads how much of it has been used.
 */
#include "quota_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <limits>

namespace qlm::test {

// Owns the registered sqlite3_vfs, so it must outlive the registration; pAppData points back here
// so the free functions can reach the base VFS and the counters.
struct QuotaVfs::State {
  sqlite3_vfs vfs{};
  sqlite3_vfs* base = nullptr;
  // Starts at the maximum, so until SetRoom is called no write is refused.
  std::atomic<std::uint64_t> room{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<std::uint64_t> grown{0};
};

namespace {

// A file of the quota VFS: the system's file right behind it.
struct QuotaFile {
  sqlite3_file base;  // first: SQLite sees a QuotaFile as an sqlite3_file
  sqlite3_file* real;
  QuotaVfs::State* state;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<QuotaFile*>(file)->real; }

int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
// Only bytes past the file's current size are charged: a file of 4096 bytes written 1024 at offset
// 4096 grows by 1024, and with room 512 that answers SQLITE_FULL before anything is written,
// leaving grown unchanged.
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  auto* quota = reinterpret_cast<QuotaFile*>(file);
  sqlite3_int64 size = 0;
  // If the size cannot be read it is taken as 0, so the whole span up to end is charged.
  if (quota->real->pMethods->xFileSize(quota->real, &size) != SQLITE_OK) size = 0;
  const sqlite3_int64 end = offset + amount;
  if (end > size) {
    const auto growth = static_cast<std::uint64_t>(end - size);
    if (quota->state->grown + growth > quota->state->room) return SQLITE_FULL;
    quota->state->grown += growth;
  }
  return quota->real->pMethods->xWrite(quota->real, buffer, amount, offset);
}
// Shrinking a file does not hand bytes back to the budget; grown only ever rises until the next
// SetRoom.
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return Real(file)->pMethods->xTruncate(Real(file), size); }
int Sync(sqlite3_file* file, int flags) { return Real(file)->pMethods->xSync(Real(file), flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return Real(file)->pMethods->xFileSize(Real(file), size); }
int Lock(sqlite3_file* file, int lock) { return Real(file)->pMethods->xLock(Real(file), lock); }
int Unlock(sqlite3_file* file, int lock) { return Real(file)->pMethods->xUnlock(Real(file), lock); }
int CheckReservedLock(sqlite3_file* file, int* out) { return Real(file)->pMethods->xCheckReservedLock(Real(file), out); }
int FileControl(sqlite3_file* file, int op, void* arg) { return Real(file)->pMethods->xFileControl(Real(file), op, arg); }
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return Real(file)->pMethods->xDeviceCharacteristics(Real(file)); }
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) { return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag); }
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

// Version 3 tells SQLite the shared-memory and fetch entries are present; the functions are listed
// in the order of sqlite3_io_methods' fields.
const sqlite3_io_methods kMethods = {
    3,        Close,      Read,       Write,    Truncate,   Sync,  FileSize, Lock,     Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch,
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* state = static_cast<QuotaVfs::State*>(vfs->pAppData);
  auto* quota = reinterpret_cast<QuotaFile*>(file);
  // The system's file lives directly after the QuotaFile, in the extra space that szOsFile
  // reserves.
  quota->real = reinterpret_cast<sqlite3_file*>(quota + 1);
  quota->state = state;
  const int code = state->base->xOpen(state->base, name, quota->real, flags, outFlags);
  // Without methods the file was never opened, and SQLite closes nothing.
  quota->base.pMethods = quota->real->pMethods != nullptr ? &kMethods : nullptr;
  return code;
}

// The calls on names go to the system's VFS as they are.
sqlite3_vfs* Base(sqlite3_vfs* vfs) { return static_cast<QuotaVfs::State*>(vfs->pAppData)->base; }
int Delete(sqlite3_vfs* vfs, const char* name, int sync) { return Base(vfs)->xDelete(Base(vfs), name, sync); }
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Base(vfs)->xAccess(Base(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Base(vfs)->xFullPathname(Base(vfs), name, size, out);
}

}  // namespace

QuotaVfs::QuotaVfs(std::string name) : name_(std::move(name)), state_(new State) {
  state_->base = sqlite3_vfs_find(nullptr);
  // Copying the default keeps its other entries, such as randomness, sleep and time, acting as the
  // system's.
  state_->vfs = *state_->base;
  state_->vfs.zName = name_.c_str();
  // Each file buffer must hold the wrapper plus whatever the base VFS needs for its own file.
  state_->vfs.szOsFile = static_cast<int>(sizeof(QuotaFile)) + state_->base->szOsFile;
  state_->vfs.pAppData = state_;
  state_->vfs.xOpen = Open;
  state_->vfs.xDelete = Delete;
  state_->vfs.xAccess = Access;
  state_->vfs.xFullPathname = FullPathname;
  state_->vfs.pNext = nullptr;
  sqlite3_vfs_register(&state_->vfs, 0);
}

QuotaVfs::~QuotaVfs() {
  // Unregistered before State is freed, so SQLite no longer holds a pointer to the struct inside
  // it.
  sqlite3_vfs_unregister(&state_->vfs);
  delete state_;
}

void QuotaVfs::SetRoom(std::uint64_t bytes) {
  // Cleared first, so Grown counts only growth made after this call.
  state_->grown = 0;
  state_->room = bytes;
}

std::uint64_t QuotaVfs::Grown() const { return state_->grown; }

}  // namespace qlm::test
