/*
 * Installs program files by preparing each one under a temporary name and renaming it over the
 * target, then makes them reachable from a shell. install_program either keeps a newer copy or
 * runs install_copy, which places the main file through copy_as before it links the short name to
 * it. add_to_user_path works on the path that results. Temporary names carry the process id, by
 * which remove_leftovers tells a running install from an abandoned one. The notice at the end
 * counts sessions that still run another version.
 */
#include "agents/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "agents/presence.h"
#include "agents/state/version.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/sh_quote.h"
#include "core/folders.h"
#include "platform/process.h"
#include "platform/same_file.h"
#include "platform/unique_fd.h"

namespace qv::install {
namespace {

namespace fs = std::filesystem;

// put_profile_line finds its earlier line by this text. If it changed, lines already in users'
// profiles would no longer be recognised and a second one would be added.
constexpr std::string_view kProfileMark = "# added by quillvane install";

std::string pid_suffix() { return std::to_string(::getpid()); }

IoError fs_error(const std::error_code& ec, const std::string& context) {
  return IoError::from_errno(ec.value(), context);
}

// The partial copy of an install that still runs: another process's ".partial-<pid>".
bool live_partial(const std::string& name) {
  const auto at = name.rfind(".partial-");
  if (at == std::string::npos) return false;
  // Skips the 9 characters of ".partial-": "qil.partial-412" leaves "412".
  const std::string_view digits = std::string_view(name).substr(at + 9);
  int pid = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole rest must be a number, so "412x" is no partial copy. Our own id counts as not live:
  // cleanup runs after our rename, so a file that still has it was left by an earlier process with
  // the same id.
  return err == std::errc() && end == digits.data() + digits.size() && pid != ::getpid() && platform::pid_alive(pid);
}

// Moves `partial` over `target` in one step; the partial copy goes when that fails.
std::expected<void, IoError> move_into_place(const fs::path& partial, const fs::path& target) {
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    // The error is taken before the removal, which could overwrite errno.
    IoError error = IoError::last("couldn't move " + partial.string() + " to " + target.string());
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(error);
  }
  return {};
}

// Copies `source` into a new file `partial` (mode 0755) and flushes it. Both descriptors are
// close-on-exec: a program another thread starts meanwhile (the desktop application starts its
// web view's processes as it copies) must not keep the copy open for writing, which would make
// running the installed program fail with "Text file busy" for as long as that program lives.
std::expected<void, IoError> copy_into(const fs::path& source, const fs::path& partial) {
  const std::string context = "couldn't copy " + source.string() + " to " + partial.string();
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(IoError::last(context));
  // O_TRUNC empties a stale partial copy that an earlier process with the same id left behind.
  platform::UniqueFd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (!out) return std::unexpected(IoError::last(context));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(IoError::last(context));
    if (got == 0) break;
    // write may take fewer bytes than it was given, so the loop goes on from `done` until the
    // whole block is out. An interrupted call is repeated without moving on.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return std::unexpected(IoError::last(context));
      done += put;
    }
  }
  // The umask cuts the mode given to open, for example 077 turns 0755 into 0700, and a file that
  // already existed keeps its old mode; fchmod sets it exactly. Without the flush, a crash after
  // the rename could leave the program's name on incomplete contents.
  if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0) return std::unexpected(IoError::last(context));
  return {};
}

// A runnable copy of `source` at `target`, written beside it and flushed before it takes the
// name, so the target is the old program or the whole new one at every moment.
std::expected<void, IoError> replace_with_copy(const fs::path& source, const fs::path& target) {
  const fs::path partial = target.string() + ".partial-" + pid_suffix();
  if (auto copied = copy_into(source, partial); !copied) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return copied;
  }
  return move_into_place(partial, target);
}

// Links in ~/.local/bin are ours to replace; anything else there is the user's.
bool free_for_link(const fs::path& link) {
  std::error_code ec;
  // Looks at the entry itself, not at what it points to, so a dangling link is still recognised as
  // a link.
  const auto status = fs::symlink_status(link, ec);
  return !fs::exists(status) || fs::is_symlink(status);
}

std::expected<void, IoError> link_into(const fs::path& folder, const fs::path& program, const std::string& name) {
  const fs::path link = folder / name;
  const fs::path partial = folder / ("." + name + ".partial-" + pid_suffix());
  std::error_code ec;
  // A symbolic link can't be created over an existing name, so a stale temporary one goes first.
  // If that removal fails, the creation fails too and reports it.
  fs::remove(partial, ec);
  fs::create_symlink(program, partial, ec);
  if (ec) return std::unexpected(fs_error(ec, "couldn't link " + link.string()));
  return move_into_place(partial, link);
}

std::string without_trailing_slashes(std::string_view entry) {
  while (entry.size() > 1 && entry.ends_with('/')) entry.remove_suffix(1);
  return std::string(entry);
}

// Compares whole entries as text, so "/a/bin/" matches "/a/bin" but "/a/bin2" doesn't, and neither
// does another path that leads to the same folder through a link.
bool on_path(const fs::path& folder) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string wanted = without_trailing_slashes(folder.string());
  std::string_view rest(path);
  for (;;) {
    const auto colon = rest.find(':');
    if (without_trailing_slashes(rest.substr(0, colon)) == wanted) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// ~/.profile with our line in it once: a marked line is replaced, else the line is added.
std::expected<void, IoError> put_profile_line(const fs::path& profile, const fs::path& folder) {
  auto text = lib::read_file(profile);
  // Only a missing profile counts as empty. Any other read error stops here, because going on
  // would replace the user's file with our single line.
  if (!text && text.error().kind != IoKind::not_found) return std::unexpected(text.error());
  const std::string old = text ? *text : std::string();
  const std::string line = profile_line(folder);
  std::string updated;
  bool placed = false;
  for (std::size_t start = 0; start < old.size();) {
    const auto end = old.find('\n', start);
    const auto current = std::string_view(old).substr(start, end == std::string::npos ? end : end - start);
    // Given the lines a, marked, b, marked, the result is a, the new line, b: the first marked
    // line gives the place and later ones are dropped.
    if (current.find(kProfileMark) == std::string_view::npos) {
      updated.append(current);
      updated += '\n';
    } else if (!placed) {
      updated += line + '\n';
      placed = true;
    }
    // npos + 1 wraps to 0, so without this break a last line that has no newline would start the
    // loop over from the beginning.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!placed) updated += line + '\n';
  if (updated == old) return {};
  return lib::write_atomic(profile, updated);
}

}  // namespace

std::optional<fs::path> bin_folder() {
  auto data = core::data_dir();
  if (!data) return std::nullopt;
  return *data / "bin";
}

std::optional<fs::path> installed_path(const fs::path& running, const fs::path& bin) {
  const fs::path installed = bin / "quillvane";
  if (!lib::same_file(installed, running)) return std::nullopt;
  return installed;
}

std::optional<std::string> installed_program(const fs::path& program, const fs::path& bin) {
  const fs::path candidate = bin / "quillvane";
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec) || lib::same_file(candidate, program)) return std::nullopt;
  auto version = lib::exe_version(candidate);
  // The comparison is with the version built into the running program; `program` serves only for
  // the same-file test. An equal version isn't newer, so it gives none.
  if (!version || !lib::version_less(lib::kVersion, *version)) return std::nullopt;
  return version;
}

std::expected<fs::path, IoError> copy_as(const fs::path& source, const fs::path& bin, const std::string& name) {
  const fs::path target = bin / name;
  // A program that runs from its installed place is not copied onto itself, but the cleanup below
  // still runs.
  if (!lib::same_file(source, target)) {
    std::error_code ec;
    // An empty `bin` stands for the current folder, since creating an empty path would fail.
    fs::create_directories(bin.empty() ? fs::path(".") : bin, ec);
    if (ec) return std::unexpected(fs_error(ec, "couldn't create " + bin.string()));
    if (auto copied = replace_with_copy(source, target); !copied) return std::unexpected(copied.error());
  }
  // The program's earlier name goes too; the dot keeps quillvane-tray out.
  const std::vector<std::string> prefixes =
      name == "quillvane" ? std::vector<std::string>{"quillvane.", "quillvane-mcp"} : std::vector<std::string>{name};
  // For other names the prefix is the name itself, so the target matches it too and survives only
  // because it is passed as `keep`.
  remove_leftovers(bin, target, prefixes);
  return target;
}

std::expected<fs::path, IoError> install_copy(const fs::path& source, const fs::path& bin) {
  auto main = copy_as(source, bin, "quillvane");
  if (!main) return main;
  const fs::path short_name = bin / "qil";
  std::error_code ec;
  // After a new main file was put in place, qil still names the old one and must be linked again;
  // a missing qil also leads into this branch. When both are already one file it has to be
  // skipped: rename does nothing between two names of the same file, so the temporary name would
  // stay behind.
  if (!(fs::equivalent(*main, short_name, ec) && !ec)) {
    // The new link is made beside the old name and moved over it, so qil never goes missing.
    const fs::path partial = short_name.string() + ".partial-" + pid_suffix();
    fs::remove(partial, ec);
    fs::create_hard_link(*main, partial, ec);
    if (ec) return std::unexpected(fs_error(ec, "couldn't link " + short_name.string()));
    if (auto moved = move_into_place(partial, short_name); !moved) return std::unexpected(moved.error());
  }
  remove_leftovers(bin, short_name, {"qil."});
  return main;
}

std::expected<Placed, IoError> install_program(const fs::path& source, const fs::path& bin, bool keep_newer) {
  if (keep_newer) {
    // Returning here leaves the bin folder untouched: qil is not checked and no leftovers are
    // removed. Without `keep_newer` the lookup is skipped, so an older program can replace a newer
    // one.
    if (auto newer = installed_program(source, bin)) return Placed{bin / "quillvane", std::move(newer)};
  }
  auto installed = install_copy(source, bin);
  if (!installed) return std::unexpected(installed.error());
  return Placed{*installed, std::nullopt};
}

void remove_leftovers(const fs::path& folder, const fs::path& keep, const std::vector<std::string>& prefixes) {
  std::error_code ec;
  // A folder that is missing or can't be read sets `ec` and ends the loop. Removals report into a
  // separate code, so one file that can't be deleted doesn't stop the rest.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool matches = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.starts_with(p); });
    // `keep` is compared as a path, not as a file, so it must be built from the same `folder`, as
    // the callers here do.
    if (!matches || it->path() == keep || live_partial(name)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::string profile_line(const fs::path& folder) {
  // The folder comes first, so its programs win over others of the same name. $PATH stays outside
  // the folder's quoting, so the shell expands it when it reads the profile.
  return "export PATH=" + sh_quoted(folder.string()) + ":\"$PATH\"  " + std::string(kProfileMark);
}

std::expected<void, IoError> add_to_user_path(const fs::path& installed) {
  const fs::path folder = installed.parent_path();
  if (folder.empty() || on_path(folder)) return {};
  auto home = core::home_dir();
  if (!home) return std::unexpected(IoError{IoKind::not_found, home.error().message()});
  const fs::path local_bin = *home / ".local/bin";
  // Both names must be free: a user's own file called qil sends the whole install to the profile
  // line, rather than linking only one of the two.
  if (on_path(local_bin) && free_for_link(local_bin / "quillvane") && free_for_link(local_bin / "qil")) {
    std::error_code ec;
    fs::create_directories(local_bin, ec);
    if (ec) return std::unexpected(fs_error(ec, "couldn't create " + local_bin.string()));
    // If the second link fails, the first stays. A later run can replace it, because free_for_link
    // accepts links.
    for (const char* name : {"quillvane", "qil"})
      if (auto linked = link_into(local_bin, folder / name, name); !linked) return linked;
    return {};
  }
  return put_profile_line(*home / ".profile", folder);
}

}  // namespace qv::install

namespace qv::update {

std::optional<std::string> open_sessions_notice(std::string_view version) {
  const auto run = core::run_dir();
  if (!run) return std::nullopt;
  // Versions are compared as exact text. With sessions on 0.9.1, 0.9.2 and 0.9.0 and `version`
  // 0.9.2, the count is 2 and the plural sentence is used.
  std::size_t others = 0;
  for (const auto& session : presence::live_sessions(*run))
    if (session.version != version) ++others;
  if (others == 0) return std::nullopt;
  if (others == 1)
    return "1 open agent session still runs the version it started with; start a new session to use " +
           std::string(version) + ".";
  return std::to_string(others) +
         " open agent sessions still run the version they started with; start a new session to use " +
         std::string(version) + ".";
}

}  // namespace qv::update
