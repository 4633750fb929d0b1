/*
 * Takes an exclusive lock by opening the file and repeating a non-blocking flock until a deadline.
 * The descriptor passes into a FileLock before the first try, so a way out without the lock still
 * closes it. A move leaves -1 behind, which keeps one object in charge of the closing.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::lib {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

std::expected<std::optional<FileLock>, std::error_code> lock_file(const std::filesystem::path& path,
                                                          std::chrono::milliseconds wait) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  FileLock lock(fd);

  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(std::move(lock));
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(std::error_code(errno, std::system_category()));
    // The deadline is checked after a try, so a wait of 250 ms tries at about 0, 100, 200 and 300
    // ms before it gives up.
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<FileLock>();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace qv::lib
