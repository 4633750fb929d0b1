#include "desktop/system_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "agents/harness/registry.h"
#include "base/real_tree.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "desktop/app_state.h"
#include "platform/process.h"

namespace qv::desktop {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

Reply done(const std::expected<void, std::string>& r) { return r ? Reply::null() : Reply::error(r.error()); }

// The folder that shows `item`: its parent (the root itself shows in its parent too).
std::expected<void, std::string> reveal(const std::filesystem::path& item) {
  auto parent = item.parent_path();
  return open_with_system((parent.empty() ? item : parent).string());
}

// The entry at `inside`, below the cortex at `root`, as lstat shows it, reached through no link;
// the error as the person reads it, `shown` being the path they gave.
std::expected<struct stat, std::string> real_entry(const std::filesystem::path& root,
                                                   const std::filesystem::path& inside, const std::string& shown) {
  auto st = lib::RealTree(root).entry(inside);
  if (st) return *st;
  if (st.error().kind == IoKind::not_found) return std::unexpected(shown + " doesn't exist");
  return std::unexpected(st.error().message);
}

}  // namespace

std::expected<void, std::string> open_with_system(std::string_view target) {
  auto program = lib::find_on_path("xdg-open");
  if (!program) return std::unexpected("xdg-open isn't installed");
  platform::UniqueFd quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  auto started = platform::spawn_detached(*program, {std::string(target)}, quiet);
  if (!started) return std::unexpected(started.error().message());
  return {};
}

namespace commands {

Reply open_url(const CommandCall& call) {
  std::string url = call.args.text("url");
  if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) {
    return Reply::error("not a web link: " + url);
  }
  return done(open_with_system(url));
}

Reply reveal_cortex(const CommandCall& call) { return done(open_with_system(call.state->cortex_root().string())); }

Reply reveal_path(const CommandCall& call) {
  std::string path = call.args.text("path");
  std::filesystem::path rel(path);
  bool first = true;
  for (const auto& part : rel) {
    std::string p = part.string();
    if (part.is_absolute() || p == "/" || p == ".." || (first && p == ".")) {
      return Reply::error(path + " is outside the cortex");
    }
    first = false;
  }
  std::filesystem::path inside;
  for (const auto& part : rel) {
    if (part != "." && !part.empty()) inside /= part;
  }
  const std::filesystem::path root = call.state->cortex_root();
  // The folder shown is the item's own: a link at its end is shown where it lies, one on its way
  // would show a folder outside the cortex.
  if (inside.empty()) return done(reveal(root));
  if (auto entry = real_entry(root, inside, path); !entry) return Reply::error(entry.error());
  return done(reveal(root / inside));
}

Reply open_asset(const CommandCall& call) {
  std::string path = call.args.text("path");
  std::string name = std::filesystem::path(path).filename().string();
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "md") return Reply::error(path + " is a note");
  }
  auto root = core::init_cortex(call.state->cortex_root());
  if (!root) return Reply::error(root.error().message());
  auto file = Cortex::resolve_under(*root, path);
  if (!file) return Reply::error(file.error().message());
  const std::filesystem::path inside = file->lexically_relative(*root);
  auto st = real_entry(*root, inside, path);
  if (!st) return Reply::error(st.error());
  if (S_ISLNK(st->st_mode)) return Reply::error(lib::link_error(inside, inside).message);
  if (!S_ISREG(st->st_mode)) return Reply::error(path + " doesn't exist");
  // A program or a desktop entry is shown, never started: opening one would run it.
  bool executable = (st->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (executable || name.ends_with(".desktop")) return done(reveal(*file));
  return done(open_with_system(file->string()));
}

}  // namespace commands

}  // namespace qv::desktop
