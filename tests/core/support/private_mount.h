// File systems of a test's own, for faults a folder cannot show: a small disk that fills up, a
// folder on a read-only file system. They are mounted in a mount namespace private to the test
// process (entered on first use), so nothing outside the process sees them, and they go when it
// ends. Threads started before the first use stay in the machine's namespace and do not see them;
// the processes and threads started after it do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace qv::testing {

class PrivateMount {
 public:
  // A tmpfs of `bytes` at the empty folder `at`; none when this process may not mount (not root,
  // no mount namespaces).
  static std::optional<PrivateMount> tmpfs(const std::filesystem::path& at, std::size_t bytes);
  // The folder `at`, made read-only in place (a read-only bind mount over itself); none as above.
  static std::optional<PrivateMount> read_only(const std::filesystem::path& at);

  PrivateMount(PrivateMount&& other) noexcept;
  PrivateMount& operator=(PrivateMount&&) = delete;
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;
  ~PrivateMount();  // unmounts

 private:
  explicit PrivateMount(std::filesystem::path at) : at_(std::move(at)) {}
  std::filesystem::path at_;
};

}  // namespace qv::testing
