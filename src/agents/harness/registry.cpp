/*
 * Answers how each agent harness is spelled, whether it is on this computer and how a run of its
 * program went. `name`, `label` and `is_installed` use the enum value as an index into parallel
 * tables, while loops over `kHarnesses` give lists their order. `run_program` finds a program
 * through `find_on_path` and runs it under a time limit; its result can then go to `run_failure`,
 * which turns it into a short message, or none on success. The searches in `qv::lib` share one
 * walk over a colon-separated folder list and keep no state, so PATH is read again for each bare
 * name.
 */
#include "agents/harness/registry.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

// These three tables are indexed by the numeric value of `Harness`, so their order must be the
// enum's: Cursor is 2 and finds "cursor", "Cursor" and "cursor". A new enumerator needs an entry
// in each table and in `kHarnesses`; without the table entries its index would lie past the end.
constexpr std::array<std::string_view, 4> kNames{"claude-code", "codex", "cursor", "gemini"};
constexpr std::array<std::string_view, 4> kLabels{"Claude Code", "Codex", "Cursor", "Gemini CLI"};
constexpr std::array<std::string_view, 4> kPrograms{"claude", "codex", "cursor", "gemini"};

// A harness program that hangs (waiting for a login, say) must not hold set-up.
constexpr std::chrono::seconds kProgramLimit{10};

}  // namespace

std::string_view name(Harness h) { return kNames[static_cast<std::size_t>(h)]; }
std::string_view label(Harness h) { return kLabels[static_cast<std::size_t>(h)]; }

// Compares with the names, not the labels, and case counts: "gemini" is found, "Gemini" and
// "Gemini CLI" are not.
std::optional<Harness> harness_from_name(std::string_view text) {
  for (Harness h : kHarnesses) {
    if (name(h) == text) return h;
  }
  return std::nullopt;
}

std::string unknown_harness(std::string_view text) {
  std::string out = "unknown harness " + std::string(text) + "; supported: ";
  for (Harness h : kHarnesses) {
    // The separator goes before each name but the first, which works because ClaudeCode heads
    // `kHarnesses`. If another harness came first, the list would open with a comma.
    if (h != Harness::ClaudeCode) out += ", ";
    out += name(h);
  }
  return out;
}

bool is_installed(Harness h, const fs::path& home) {
  if (lib::find_on_path(std::string(kPrograms[static_cast<std::size_t>(h)]))) return true;
  // The error_code overload makes a missing or unreadable folder count as "not installed" instead
  // of throwing. The value of `ec` itself is not needed.
  std::error_code ec;
  return h == Harness::Cursor && fs::is_directory(home / ".cursor", ec);
}

ConnectPlan installed_harnesses(const fs::path& home) {
  ConnectPlan plan;
  for (Harness h : kHarnesses) {
    if (is_installed(h, home)) plan.harnesses.push_back(h);
  }
  return plan;
}

std::expected<platform::ChildOutput, std::error_code> run_program(std::string_view program,
                                                                  const std::vector<std::string>& args,
                                                                  const fs::path& folder) {
  auto found = lib::find_on_path(std::string(program));
  // `run_failure` compares with this same error code to say that the program isn't on PATH, so the
  // two must change together.
  if (!found) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  // Passes the path that was found rather than the bare name, so the file that runs is the one the
  // search chose.
  return platform::run_child(found->string(), args, kProgramLimit, folder);
}

std::optional<std::string> run_failure(std::string_view program, std::string_view words,
                                       const std::expected<platform::ChildOutput, std::error_code>& run) {
  // Hides the function `name(Harness)` for the rest of this function.
  const std::string name(program);
  if (!run) {
    if (run.error() == std::errc::no_such_file_or_directory) return name + " isn't on PATH";
    return "couldn't run " + name + ": " + run.error().message();
  }
  const std::string command = "`" + name + " " + std::string(words) + "`";
  // Must come before the exit code is looked at: a run that was killed carries -1, and would
  // otherwise be reported as an ordinary failure with whatever it had printed so far.
  if (run->timed_out) return command + " didn't finish in " + std::to_string(kProgramLimit.count()) + " s";
  if (run->exit_code == 0) return std::nullopt;
  // Its error line, and the first cause under it ("Error: ...", "Caused by:", "0: ..."); else
  // the last line it printed.
  std::vector<std::string_view> lines;
  // `rest` and the collected lines are views into `run->err`, so no text is copied until `said` is
  // built; they are valid only as long as the caller's `run` is.
  std::string_view rest = run->err;
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    // Blank lines are dropped here, so that "Caused by:" directly follows its error line in
    // `lines` even when the program printed an empty line between them.
    if (!line.empty()) lines.push_back(line);
    // The last piece may lack a line feed; `lf` is then npos, and adding 1 to it below would wrap
    // round to 0 and never advance.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  std::string said;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines were trimmed, so one that still starts with "Error: " has at least one more character
    // after the seven cut off below. Only the first such line counts.
    if (!lines[i].starts_with("Error: ")) continue;
    said = std::string(lines[i].substr(7));
    // "Error: cannot add", "Caused by:", "0: file is read-only" becomes "cannot add: file is
    // read-only". The check on `i + 2` keeps a heading that ends the output, with no cause under
    // it, from reading past the list.
    if (i + 2 < lines.size() && lines[i + 1] == "Caused by:") {
      std::string_view cause = lines[i + 2];
      if (cause.starts_with("0: ")) cause.remove_prefix(3);
      said += ": " + std::string(cause);
    }
    break;
  }
  // Reached when no line starts with "Error: ". A program that printed nothing but blanks to its
  // error output falls through to the status, as in "it ended with status 2".
  if (said.empty() && !lines.empty()) said = std::string(lines.back());
  if (said.empty()) said = "it ended with status " + std::to_string(run->exit_code);
  return command + " failed: " + said;
}

}  // namespace qv::harness

namespace qv::lib {
namespace fs = std::filesystem;

namespace {

// Follows symbolic links, so a link to a regular file counts. A path that is missing or can't be
// examined gives false rather than an exception.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The first folder of `search_path` (optionally only the absolute ones) holding `name` as an
// executable regular file.
std::optional<fs::path> search_folders(const fs::path& name, std::string_view search_path, bool absolute_only) {
  std::string_view rest(search_path);
  // The loop ends on the missing colon, not on an empty `rest`, so empty entries are visited too:
  // "/usr/bin:" gives "/usr/bin" and then "", and an empty list is one empty entry.
  for (;;) {
    auto colon = rest.find(':');
    fs::path folder(rest.substr(0, colon));
    if (!absolute_only || folder.is_absolute()) {
      fs::path candidate = folder.empty() ? name : folder / name;
      if (executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

// The file type is tested as well because a folder usually carries execute permission too and
// would pass `access` alone.
bool executable_file(const fs::path& path) { return regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

std::optional<fs::path> find_on_path(const fs::path& name) {
  // A slash anywhere, as in "./tool" or "/opt/tool", means that PATH is not consulted at all.
  if (name.string().find('/') != std::string::npos) {
    return regular_file(name) ? std::optional(name) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  // With `false`, relative and empty entries of PATH are searched as well;
  // `find_in_absolute_folders` passes `true` to leave them out.
  return search_folders(name, path, false);
}

std::optional<fs::path> find_in_absolute_folders(const fs::path& name, std::string_view search_path) {
  return search_folders(name, search_path, true);
}

fs::path program_path(const fs::path& running) {
  // The stem leaves out the folder and a last extension. So "/opt/bin/qil" becomes
  // "/opt/bin/quillvane" if that is a regular file; otherwise, and for a program of another name,
  // the path comes back unchanged.
  if (running.stem() == "qil") {
    fs::path full = running.parent_path() / "quillvane";
    if (regular_file(full)) return full;
  }
  return running;
}

}  // namespace qv::lib
