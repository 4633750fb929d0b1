// The settings store of the desktop application: settings.json's path, the current Settings
// behind a mutex, and the keychain that holds the Anthropic key when one can be reached. Every
// change goes through one save, which holds the mutex across the keychain call and the file
// write, so saves never interleave and the file always holds one whole state.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/keychain.h"
#include "desktop/settings.h"

namespace qv::desktop {

// How many recent cortexes are kept.
inline constexpr std::size_t kMaxRecent = 8;

class SettingsStore {
 public:
  // Reads settings.json in `config_dir` (missing or blank: the defaults; unreadable or invalid:
  // the defaults, said on standard error, and the file is set aside at the first save instead
  // of being overwritten), reads the key from the keychain `open_keychain` gives (failing: no
  // keychain, the key lives in settings.json, 0600), and moves a key found in the file into the
  // keychain (one the keychain refuses stays in the file until a keychain takes it). Never
  // fails; problems are notices.
  static std::unique_ptr<SettingsStore> load(const std::filesystem::path& config_dir,
                                             const KeychainOpener& open_keychain);

  // A copy of the current settings (the key included, wherever it is stored).
  Settings settings() const;
  bool has_keychain() const { return keychain_ != nullptr; }
  const std::filesystem::path& path() const { return path_; }

  // The setters. Errors are sentences: the keychain's error (nothing changed), or the file's
  // write error (the change is current in memory nonetheless).
  std::expected<void, std::string> set_general(const General& general);  // texts trimmed, blank unset
  std::expected<void, std::string> set_user_name(std::string_view name);   // empty unsets
  std::expected<void, std::string> set_anthropic_key(std::string_view key);  // empty forgets
  // The folder's text becomes `cortex` and the first recent entry (an equal entry removed, at
  // most kMaxRecent kept).
  std::expected<void, std::string> remember_cortex(const std::filesystem::path& folder);
  // Drops every recent entry naming the same folder as `path` (canonical paths, byte for byte).
  std::expected<void, std::string> forget_cortex(std::string_view path);

 private:
  SettingsStore() = default;
  std::expected<void, std::string> save(const std::function<void(Settings&)>& change);
  std::expected<void, std::string> write_file(const Settings& s);

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  Settings settings_;
  std::unique_ptr<KeySink> keychain_;
  bool set_aside_ = false;  // the file on disk was unreadable: keep it before the first write
  bool key_in_file_ = false;  // the keychain refused the file's key at load: the file keeps it
  bool told_unencrypted_ = false;
};

}  // namespace qv::desktop
