// The keychain entry of the Anthropic API key: the system's Secret Service (through libsecret),
// service "app.quillvane.desktop", account "anthropic-api-key", the key as its secret text.
// Behind a small interface so that the settings store can be tested with a keychain that fails.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::desktop {

class KeySink {
 public:
  virtual ~KeySink() = default;
  // The stored key, none when there is no entry; the keychain's error otherwise.
  virtual std::expected<std::optional<std::string>, std::string> read() = 0;
  // Stores the key, or deletes the entry for none (a missing entry counts as deleted).
  virtual std::expected<void, std::string> store(const std::optional<std::string>& key) = 0;
};

// Opens a keychain; each call may block on the session bus (never call it on the window's
// thread).
using KeychainOpener = std::function<std::unique_ptr<KeySink>()>;

// The Secret Service entry. Without a Secret Service every operation fails with its error.
std::unique_ptr<KeySink> system_keychain();

}  // namespace qv::desktop
