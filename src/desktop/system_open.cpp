#include "desktop/system_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "agents/harness/registry.h"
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
  std::filesystem::path full = call.state->cortex_root();
  for (const auto& part : rel) {
    if (part != "." && !part.empty()) full /= part;
  }
  std::error_code ec;
  if (!std::filesystem::exists(full, ec)) return Reply::error(path + " doesn't exist");
  return done(reveal(full));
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
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return Reply::error(path + " doesn't exist");
  // A program or a desktop entry is shown, never started: opening one would run it.
  struct stat st{};
  bool executable = ::stat(file->c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (executable || name.ends_with(".desktop")) return done(reveal(*file));
  return done(open_with_system(file->string()));
}

}  // namespace commands

}  // namespace qv::desktop
