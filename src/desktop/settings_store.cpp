/*
 * Keeps the settings in memory, in settings.json and, for the API key, in a keychain. load fills
 * the memory and settles where the key lives; after that each setter is a small change function
 * run by save, which updates the keychain, then the memory, then the file. write_file is called
 * only from save, so it relies on the mutex already being held.
 */
#include "desktop/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "agents/state/agent_settings.h"
#include "base/atomic_write.h"
#include "base/clock.h"
#include "base/notice.h"
#include "base/unicode.h"

namespace qv::desktop {

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// "settings.json.broken-20260301T081500Z"
std::filesystem::path set_aside_name(const std::filesystem::path& path) {
  std::string stamp = core::now_rfc3339();
  // Drops the dashes and colons of the timestamp, so a time of T08:15:00Z becomes T081500Z.
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return path.string() + ".broken-" + stamp;
}

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::load(const std::filesystem::path& config_dir,
                                                   const KeychainOpener& open_keychain) {
  std::unique_ptr<SettingsStore> store(new SettingsStore());
  store->path_ = config_dir / "settings.json";

  // After a failure settings_ keeps its defaults and no key was found, so load itself writes
  // nothing and the file stays in place until a setter saves.
  if (auto read = read_settings(config_dir); !read) {
    notice("ignoring " + read.error().text());
    store->set_aside_ = true;
  } else if (*read) {
    store->settings_ = std::move(**read);
  }

  std::optional<std::string> file_key = std::move(store->settings_.anthropic_api_key);
  // Moving out of an optional leaves it engaged with an emptied string; the reset is what makes
  // the key unset.
  store->settings_.anthropic_api_key.reset();
  auto keychain = open_keychain();
  auto stored = keychain->read();
  if (stored) {
    store->settings_.anthropic_api_key = std::move(*stored);
    store->keychain_ = std::move(keychain);
  } else {
    notice("no keychain, so the API key stays in settings.json: " + stored.error());
  }

  if (file_key) {
    // The comparison in save now sees the keychain's key as current. If the file's key differs it
    // replaces that one; if they are equal the keychain isn't called and only the file is
    // rewritten without the key. With no keychain the key is simply written back.
    auto moved = store->save([&](Settings& s) { s.anthropic_api_key = file_key; });
    if (!moved) {
      notice("couldn't move the API key to the keychain: " + moved.error());
      // The keychain refused it (a key it took is in memory already, only the rewrite failed):
      // the key stays in the file, and in use, until a keychain really holds it. Later saves
      // write it back instead of dropping it; the next start tries the move again.
      if (store->settings_.anthropic_api_key != file_key) {
        store->settings_.anthropic_api_key = std::move(file_key);
        store->key_in_file_ = true;
      }
    }
  }
  return store;
}

Settings SettingsStore::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::expected<void, std::string> SettingsStore::write_file(const Settings& s) {
  if (set_aside_) {
    // A file that could not be read is kept, never overwritten by defaults.
    auto aside = set_aside_name(path_);
    // ENOENT passes because a file that is gone needs no keeping. Any other failure stops the
    // write and leaves set_aside_ true, so the next save tries the rename again.
    if (std::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected("couldn't set aside the unreadable " + path_.string() + ": " +
                             IoError::from_errno(errno).message);
    }
    notice("kept the unreadable " + path_.filename().string() + " as " + aside.filename().string());
    set_aside_ = false;
  }
  if (s.anthropic_api_key && !told_unencrypted_) {
    notice("the API key is stored unencrypted in " + path_.string() + " (readable by you alone)");
    told_unencrypted_ = true;
  }
  // Owner-only: without a keychain the file holds the API key.
  if (auto written = lib::write_atomic(path_, serialize(s), lib::FileAccess::owner_only); !written) {
    return std::unexpected(FileError::write(path_.string(), written.error()).text());
  }
  return {};
}

// Works on a copy, so a keychain error returns with memory and file untouched. `change` runs with
// the mutex held and must not call settings() or a setter, because the mutex isn't recursive.
std::expected<void, std::string> SettingsStore::save(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  Settings next = settings_;
  change(next);
  Settings for_file = next;
  if (keychain_) {
    // Saving a new shell, say, leaves the key equal and never calls the keychain. A key it
    // accepts, or the forgetting of one, also ends the time in which the file had to hold the key.
    if (next.anthropic_api_key != settings_.anthropic_api_key) {
      if (auto stored = keychain_->store(next.anthropic_api_key); !stored) return std::unexpected(stored.error());
      key_in_file_ = false;
    }
    if (!key_in_file_) for_file.anthropic_api_key.reset();
  }
  settings_ = std::move(next);
  return write_file(for_file);
}

std::expected<void, std::string> SettingsStore::set_general(const General& g) {
  // Replaces all the fields of General, so a text absent from it is unset rather than kept; the
  // cortexes, the user name and the key are left alone.
  return save([&](Settings& s) {
    s.shell = trimmed(g.shell);
    s.agent_command = trimmed(g.agent_command);
    s.ollama_url = trimmed(g.ollama_url);
    s.ollama_model = trimmed(g.ollama_model);
    s.answer_provider = g.answer_provider;
    s.anthropic_model = trimmed(g.anthropic_model);
    s.claude_code_command = trimmed(g.claude_code_command);
    s.claude_code_model = trimmed(g.claude_code_model);
  });
}

std::expected<void, std::string> SettingsStore::set_user_name(std::string_view name) {
  return save([&](Settings& s) { s.user_name = name.empty() ? std::nullopt : std::optional<std::string>(name); });
}

std::expected<void, std::string> SettingsStore::set_anthropic_key(std::string_view key) {
  return save([&](Settings& s) { s.anthropic_api_key = key.empty() ? std::nullopt : std::optional<std::string>(key); });
}

std::expected<void, std::string> SettingsStore::remember_cortex(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  return save([&](Settings& s) {
    // Removing before inserting keeps the list free of doubles: reopening the third of eight moves
    // it to the front and leaves eight, while a new folder makes nine and the resize drops the
    // oldest.
    std::erase_if(s.recent_cortexes, [&](const std::string& entry) { return lib::paths_equal(entry, text); });
    s.recent_cortexes.insert(s.recent_cortexes.begin(), text);
    if (s.recent_cortexes.size() > kMaxRecent) s.recent_cortexes.resize(kMaxRecent);
    s.cortex = text;
  });
}

std::expected<void, std::string> SettingsStore::forget_cortex(std::string_view path) {
  // Only the recent list changes; `cortex` keeps its value even when it names the same folder.
  return save([&](Settings& s) {
    std::erase_if(s.recent_cortexes, [&](const std::string& entry) { return lib::paths_equal(entry, path); });
  });
}

}  // namespace qv::desktop
