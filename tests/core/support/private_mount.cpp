/*
 * Mounts file systems inside a private mount namespace and ties each one to an object that
 * unmounts it. Both factories enter the namespace first and return nothing if any step fails.
 */
#include "core/support/private_mount.h"

#include <sched.h>
#include <sys/mount.h>

#include <string>
#include <utility>

namespace qv::testing {

namespace {

// Enters a mount namespace of this process's own, once, with no mount shared back to the
// machine's.
bool in_private_namespace() {
  static const bool entered = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

}  // namespace

std::optional<PrivateMount> PrivateMount::tmpfs(const std::filesystem::path& at, std::size_t bytes) {
  if (!in_private_namespace()) return std::nullopt;
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return std::nullopt;
  return PrivateMount(at);
}

std::optional<PrivateMount> PrivateMount::read_only(const std::filesystem::path& at) {
  if (!in_private_namespace()) return std::nullopt;
  if (::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
  // The object takes over the bind mount before the remount, so a failure there still unmounts it.
  // Linux ignores the read-only flag on the first bind, hence the second call.
  PrivateMount mounted(at);
  if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return std::nullopt;
  return mounted;
}

// Emptying the source's path keeps its destructor from unmounting too.
PrivateMount::PrivateMount(PrivateMount&& other) noexcept : at_(std::exchange(other.at_, {})) {}

PrivateMount::~PrivateMount() {
  if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace qv::testing
