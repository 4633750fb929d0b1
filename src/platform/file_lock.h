// Exclusive locks on files between processes (host.lock, tray.lock). A lock is an flock() on a
// descriptor that its owner keeps open; the kernel drops it when the descriptor closes or the
// process ends, so a crashed owner never leaves a stale lock behind.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>

#include <system_error>

namespace qv::lib {

// An exclusive lock held for the life of the object; moving hands the lock over.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend std::expected<std::optional<FileLock>, std::error_code> lock_file(
      const std::filesystem::path& path, std::chrono::milliseconds wait);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates the file's folder and the file when missing (0600), then takes an exclusive lock on it,
// trying again every 100 ms until `wait` has passed (a zero wait tries once). Returns the held
// lock, none when another owner kept it busy the whole time, or the system error of the folder,
// the open or the lock. The descriptor is close-on-exec, so child processes never inherit the
// lock. Nothing is ever written into the file.
std::expected<std::optional<FileLock>, std::error_code> lock_file(const std::filesystem::path& path,
                                                          std::chrono::milliseconds wait);

}  // namespace qv::lib
