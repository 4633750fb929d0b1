/*
 * Runs one update request from option checks to the final printed line. The options are validated
 * first, then control goes to exactly one of three paths: rollback, check or install. Check and
 * install learn the latest version the same way, from a version given on the command line or from
 * a fetch, and only a fetched one is saved. Each path returns at its first failure and hands the
 * error up as its Outcome. A finished rollback and a finished install both end with the notice
 * about open sessions.
 */
#include "cli/update_command.h"

#include <unistd.h>

#include "agents/state/version.h"
#include "agents/update/install.h"
#include "agents/update/update.h"
#include "cli/colour.h"
#include "cli/output.h"
#include "core/folders.h"
#include "mcp/json_writer.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds the two fetches of the latest version; the download itself isn't given this limit.
constexpr auto kFetchLimit = 20s;

Outcome print_notice(std::string_view version) {
  if (auto notice = update::open_sessions_notice(version)) return print_stdout(*notice + "\n");
  return {};
}

Outcome rollback(const fs::path& data, const fs::path& bin, bool colour) {
  const fs::path previous = update::previous_copy_path(data);
  std::error_code ec;
  // The error_code form doesn't throw: a path that can't be examined counts as absent and gets the
  // same message.
  if (!fs::exists(previous, ec))
    return failure("there's no earlier quillvane to go back to: no update has replaced one here");
  // An unreadable version doesn't stop the rollback; the fallback words go into the printed line
  // instead.
  const std::string version = lib::exe_version(previous).value_or("an earlier version");
  if (auto put = install::install_copy(previous, bin); !put)
    return failure("installing quillvane in " + bin.string(), {put.error().message});
  if (auto printed = print_stdout(usage::paint(colour, Tone::Good, "Rolled back:") + " quillvane " + version + " is back.\n");
      !printed)
    return printed;
  return print_notice(version);
}

Outcome check(const std::optional<std::string>& target, const fs::path& data, const std::string& base, bool json,
              bool colour) {
  std::string latest;
  if (target) {
    // A version typed on the command line is not the server's word: it is never recorded.
    latest = *target;
  } else {
    // A failed fetch returns before save_check, so it never replaces what was recorded earlier.
    auto fetched = update::fetch_latest(base, kFetchLimit);
    if (!fetched) return std::unexpected(fetched.error());
    latest = *fetched;
    (void)update::save_check(data, latest);
  }
  // Compared with the running program, not with the copy in the bin folder as the install path
  // does. Equal versions give false.
  const bool newer = lib::version_less(lib::kVersion, latest);
  if (json) {
    json::Value answer = json::Value::object();
    answer["current"] = lib::kVersion;
    answer["latest"] = latest;
    answer["update_available"] = newer;
    return print_stdout(json::write_pretty(answer) + "\n");
  }
  if (newer)
    return print_stdout(usage::paint(colour, Tone::Strong, "quillvane " + latest + " is available") + " (this is " +
                        std::string(lib::kVersion) + "): run quillvane update\n");
  return print_stdout("quillvane " + std::string(lib::kVersion) + " is the latest.\n");
}

}  // namespace

Outcome update_command(const args::UpdateArgs& args, const update::ReleaseSettings& build) {
  std::optional<std::string> target;
  // From here on the cleaned form is used; the text as typed appears only in the error.
  if (args.version) {
    target = update::clean_version(*args.version);
    if (!target) return failure(*args.version + " isn't a version, like " + std::string(lib::kVersion));
  }
  if (args.json && !args.check) return failure("--json goes with --check");
  const auto data = core::data_dir();
  const auto bin = install::bin_folder();
  if (!data || !bin) return failure("there's no data folder to install in");
  // The data folder holds the host's token too: made private when this command makes it.
  if (auto made = core::ensure_data_dir(); !made) return failure(made.error().message());
  const bool colour = stdout_colour_choice() != ColourChoice::never;
  const std::string base = update::download_base(build.download_base);

  // Rollback is tested first, so it wins when --check is given as well. Neither path reaches the
  // desktop app test below.
  if (args.rollback) return rollback(*data, *bin, colour);
  if (args.check) return check(target, *data, base, args.json, colour);

  if (!args.force && update::app_manages_updates(*bin))
    return failure(
        "the Quillvane desktop app installed this quillvane and updates it: update Quillvane in the app. quillvane "
        "update --force updates this copy anyway.");
  if (!target) {
    auto fetched = update::fetch_latest(base, kFetchLimit);
    if (!fetched) return std::unexpected(fetched.error());
    target = *fetched;
    (void)update::save_check(*data, *target);
  }
  const fs::path installed = *bin / "quillvane";
  std::error_code ec;
  // The running program may not be the copy in the bin folder, so that copy's own version is
  // preferred. The running version stands in when there is no such copy or its version can't be
  // read.
  std::string installed_version(lib::kVersion);
  if (fs::exists(installed, ec)) installed_version = lib::exe_version(installed).value_or(installed_version);
  // With 0.9.2 installed, a target of 0.9.3 goes on, 0.9.2 ends here as a success, and 0.9.1 ends
  // as a failure that names --force.
  if (!args.force && !lib::version_less(installed_version, *target)) {
    if (installed_version == *target)
      return print_stdout("quillvane " + installed_version + " is the latest: nothing to update.\n");
    return failure("quillvane " + installed_version + " is installed, newer than " + *target + ". quillvane update " +
                   *target + " --force installs " + *target + " anyway.");
  }

  // The process id gives two updates running at once separate working folders.
  const fs::path working = *data / ("update-" + std::to_string(::getpid()));
  fs::create_directories(working, ec);
  if (ec) return failure(IoError::from_errno(ec.value(), working.string()).message);
  auto done = update::download_and_install(build, *target, working, installed, *data, *bin);
  // Done before the result is looked at, so the working folder is cleared after a failed install
  // too. An error in the removal doesn't change the outcome.
  fs::remove_all(working, ec);
  if (!done) return std::unexpected(done.error());

  // installed_version was read before the install, so the line shows the version that was
  // replaced.
  if (auto printed = print_stdout(usage::paint(colour, Tone::Good, "Updated:") + " quillvane " + installed_version +
                                  " \u2192 " + *target + ".\n");
      !printed)
    return printed;
  return print_notice(*target);
}

}  // namespace qv::cli
