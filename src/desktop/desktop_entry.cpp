/*
 * Builds the text of a launcher entry and puts it, with the icons, under a data folder given by
 * the caller. The entry's file name, its Icon key, its StartupWMClass and the icon file names all
 * come from kAppId, so they have to change together. Each file goes through the same helper, which
 * leaves it untouched when its bytes already match.
 */
#include "desktop/desktop_entry.h"

#include <cstdlib>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "core/folders.h"

namespace qv::desktop {

namespace fs = std::filesystem;

namespace {

// An argument of the entry's Exec key: in double quotes, with `"`, `` ` ``, `$` and `\`
// escaped by a backslash (doubled once more, as the key's value is itself escaped), and `%`
// doubled so that no field code is read into it.
std::string exec_argument(const std::string& text) {
  // For example, a"b becomes "a\\"b", 50% becomes "50%%", and one backslash becomes four: three
  // added here and the character itself below.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
    } else if (c == '\\') {
      out += "\\\\\\";
    } else if (c == '%') {
      out += '%';
    }
    out += c;
  }
  return out + "\"";
}

// A file that can't be read counts as different and is written. The parent folders are made first,
// and only when there is something to write.
Status write_if_different(const fs::path& file, const std::string& bytes) {
  if (auto old = lib::read_file(file); old && *old == bytes) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(CoreError::io(IoError::from_errno(ec.value(), "couldn't create " + file.parent_path().string())));
  if (auto written = lib::write_atomic(file, bytes); !written) return std::unexpected(CoreError::io(written.error()));
  return {};
}

}  // namespace

std::optional<fs::path> user_data_home() {
  // A relative or empty XDG_DATA_HOME is ignored in favour of the home folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  auto home = core::home_dir();
  if (!home) return std::nullopt;
  return *home / ".local/share";
}

std::string desktop_entry(const fs::path& app) {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=Quillvane\n"
         "Comment=A memory for your AI coding agents that you can read and edit too\n"
         "Exec=" + exec_argument(app.string()) + "\n"
         "Icon=" + kAppId + "\n"
         "Terminal=false\n"
         "Categories=Office;Development;\n"
         "StartupNotify=true\n"
         "StartupWMClass=" + kAppId + "\n";
}

// Stops at the first failure and leaves what was already written; a later run skips those files
// and goes on. The entry comes last, so it is written only after all icons are in place. With no
// icons, just the entry is written.
Status install_desktop_entry(const fs::path& data_home, const fs::path& app, const std::vector<Icon>& icons) {
  for (const Icon& icon : icons) {
    const std::string edge = std::to_string(icon.size);
    const fs::path file = data_home / "icons/hicolor" / (edge + "x" + edge) / "apps" / (std::string(kAppId) + ".png");
    if (auto written = write_if_different(file, icon.png); !written) return written;
  }
  return write_if_different(data_home / "applications" / (std::string(kAppId) + ".desktop"), desktop_entry(app));
}

}  // namespace qv::desktop
