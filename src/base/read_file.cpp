/*
 * Reads a descriptor to its end in 64 KiB blocks; the path version only adds the open and close.
 */
#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::lib {

std::expected<std::string, IoError> read_all(int fd) {
  std::string out;
  struct stat st{};
  // The size is just a hint for the allocation: a pipe reports 0, and the loop runs to end of file
  // regardless.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      return std::unexpected(IoError::last());
    }
  }
}

std::expected<std::string, IoError> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::last());
  auto out = read_all(fd);
  ::close(fd);
  return out;
}

}  // namespace qv::lib
