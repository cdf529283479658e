#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <sys/stat.h>

// While an object of this class lives, every SQLite connection opened in this process works on a
// disk without room: what is already in a file can be read and overwritten, but no file grows. A
// write that would grow one fails as SQLite's own files fail on a full disk (SQLITE_FULL), and a
// shared-memory index that would grow fails as it does there (SQLITE_IOERR_SHMSIZE, the system
// error ENOSPC). An index that SQLite cuts short when it opens may grow back to the size it had,
// as on a real disk, where the room it gave up is still free. Connections opened before keep the
// disk they had.
class FullDiskVfs {
 public:
  FullDiskVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "full-disk";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FullDiskVfs::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullDiskVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  FullDiskVfs(const FullDiskVfs&) = delete;
  FullDiskVfs& operator=(const FullDiskVfs&) = delete;

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // right after this struct, in the space SQLite gave
    std::string* shmPath;
    sqlite3_int64 shmRoom;  // what the index held when the file was opened
  };

  static FullDiskVfs& of(sqlite3_vfs* vfs) { return *static_cast<FullDiskVfs*>(vfs->pAppData); }
  static sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapped = reinterpret_cast<File*>(file);
    wrapped->base.pMethods = nullptr;
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    wrapped->shmPath = nullptr;
    wrapped->shmRoom = 0;
    sqlite3_vfs* real = of(vfs).real_;
    int rc = real->xOpen(real, name, wrapped->real, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
      wrapped->shmPath = new std::string(std::string(name) + "-shm");
      struct stat st {};
      if (::stat(wrapped->shmPath->c_str(), &st) == 0) wrapped->shmRoom = st.st_size;
    }
    wrapped->base.pMethods = &kMethods;
    return SQLITE_OK;
  }

  static sqlite3_int64 sizeOf(sqlite3_file* file) {
    sqlite3_int64 size = 0;
    if (realOf(file)->pMethods->xFileSize(realOf(file), &size) != SQLITE_OK) return 0;
    return size;
  }

  static int close(sqlite3_file* file) {
    auto* wrapped = reinterpret_cast<File*>(file);
    delete wrapped->shmPath;
    wrapped->shmPath = nullptr;
    return wrapped->real->pMethods->xClose(wrapped->real);
  }
  static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
  }
  static int write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (offset + amount > sizeOf(f)) {
      errno = ENOSPC;
      return SQLITE_FULL;
    }
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (size > sizeOf(f)) return SQLITE_FULL;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
  }
  static int sync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
  static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
  static int lock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
  static int unlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
  static int checkReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
  }
  static int fileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
  }
  static int sectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
  static int deviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
  }
  static int shmMap(sqlite3_file* f, int region, int regionSize, int extend, void volatile** out) {
    const auto* wrapped = reinterpret_cast<File*>(f);
    struct stat st {};
    sqlite3_int64 have = wrapped->shmPath != nullptr && ::stat(wrapped->shmPath->c_str(), &st) == 0 ? st.st_size : 0;
    have = std::max(have, wrapped->shmRoom);
    if (extend != 0 && static_cast<sqlite3_int64>(region + 1) * regionSize > have) {
      *out = nullptr;
      errno = ENOSPC;
      return SQLITE_IOERR_SHMSIZE;
    }
    return realOf(f)->pMethods->xShmMap(realOf(f), region, regionSize, extend, out);
  }
  static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
  }
  static void shmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
  static int shmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }

  static constexpr sqlite3_io_methods kMethods = {
      2,        &close,         &read,       &write,        &truncate, &sync,     &fileSize,
      &lock,    &unlock,        &checkReservedLock,         &fileControl,         &sectorSize,
      &deviceCharacteristics,   &shmMap,     &shmLock,      &shmBarrier, &shmUnmap, nullptr, nullptr,
  };

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
};
