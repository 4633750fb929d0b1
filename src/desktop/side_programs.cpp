/*
 * Installs the carried programs, starts the tray and repairs the Claude Code connection, turning
 * failures into notices so that callers get no error to handle. SidePlaces::of_this_process
 * gathers the places, and install_side_programs turns them into installed paths: the tray path is
 * what start_tray takes, and the command-line path fits the `program` that install_and_repair
 * passes on to repair_at_startup. A place that is unset makes the step that needs it do nothing.
 */
#include "desktop/side_programs.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "agents/harness/registry.h"
#include "agents/state/launch.h"
#include "agents/state/version.h"
#include "agents/update/install.h"
#include "base/notice.h"
#include "base/sh_quote.h"
#include "core/folders.h"
#include "desktop/agents_commands.h"
#include "desktop/shell.h"
#include "desktop/side_paths.h"
#include "platform/process.h"

namespace qv::desktop {

namespace fs = std::filesystem;

namespace {

// Normalises by text alone: /a/x/../b equals /a/b, but links are not followed.
std::string same_text(const fs::path& p) { return p.lexically_normal().string(); }

// `program` is this product's: the program itself, one of `own`, or a file directly in one.
bool ours(const fs::path& candidate, const fs::path& program, const std::vector<fs::path>& own) {
  const std::string text = same_text(candidate);
  const std::string folder = same_text(candidate.parent_path());
  if (text == same_text(program)) return true;
  // With /home/u/bin in `own`, /home/u/bin/quillvane matches through its folder, while
  // /home/u/bin/old/quillvane does not.
  return std::ranges::any_of(own, [&](const fs::path& o) { return same_text(o) == text || same_text(o) == folder; });
}

}  // namespace

SidePlaces SidePlaces::of_this_process() {
  SidePlaces places;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.app_folder = self.parent_path();
    places.app = self;
  }
  // An AppImage runs from a temporary mount that goes away on exit, so a lasting record has to
  // name the image. app_folder still points into the mount, where the carried copies lie.
  if (const char* image = std::getenv("APPIMAGE"); image && *image) places.app = fs::path(image);
  places.bin = install::bin_folder();
  places.config = core::config_dir();
  return places;
}

SidePrograms install_side_programs(const SidePlaces& places) {
  SidePrograms out;
  if (!places.app_folder || !places.bin) return out;
  const fs::path tray = *places.app_folder / "quillvane-tray";
  const fs::path cli = *places.app_folder / "quillvane";
  const bool carries_tray = lib::executable_file(tray);
  const bool carries_cli = lib::executable_file(cli);
  // Returns before the data folder is touched, so a build that carries neither program creates
  // nothing.
  if (!carries_tray && !carries_cli) return out;
  // The data folder holds the host's token too: made private when this makes it.
  if (auto made = core::ensure_data_dir(); !made) {
    notice("couldn't install the side programs: " + made.error().message());
    return out;
  }
  if (carries_tray) {
    // A failed tray copy leaves out.tray empty and the command-line program is still tried.
    if (auto installed = install::copy_as(tray, *places.bin, "quillvane-tray")) {
      out.tray = *installed;
    } else {
      notice("couldn't install quillvane-tray: " + installed.error().message);
    }
  }
  if (!carries_cli) return out;
  // Set before the install, so it is filled even when that fails and out.cli stays empty.
  out.cli_source = cli;
  auto placed = install::install_program(cli, *places.bin, true);
  if (!placed) {
    notice("couldn't install quillvane: " + placed.error().message);
    return out;
  }
  if (placed->kept) notice("keeping the installed quillvane " + *placed->kept + ", newer than this app's");
  out.cli = placed->path;
  return out;
}

void start_tray(const SidePlaces& places, const std::optional<fs::path>& tray) {
  if (!tray || !places.config || !places.app) return;
  const lib::Launch launch{std::string(lib::kVersion), *places.app, *tray};
  // Written before the start, so a tray never starts after a failed write.
  if (auto written = lib::write_launch(*places.config, launch); !written) {
    notice("couldn't write tray.json: " + written.error().message());
    return;
  }
  platform::UniqueFd nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // The tray keeps one copy running and hands over between versions itself.
  if (auto started = platform::spawn_detached(*tray, {}, nothing); !started) {
    notice("couldn't start the tray: " + started.error().message());
  }
}

void install_and_repair(const fs::path& program, const std::vector<fs::path>& own, WindowShell& shell) {
  // A failure here is only noted; the repair below doesn't depend on PATH.
  if (auto on_path = install::add_to_user_path(program); !on_path) {
    notice("couldn't put " + program.string() + " on PATH: " + on_path.error().message);
  }
  if (!repair_at_startup(program, own)) return;
  // Set before the event goes out, so a listener that checks the flag on hearing it finds it true.
  set_agents_repaired();
  shell.emit("agents-repaired", "null");
}

bool repair_at_startup(const fs::path& program, const std::vector<fs::path>& own) {
  auto report = agents_status(program);
  if (!report || report->status != doctor::Status::NeedsRepair) return false;
  std::vector<fs::path> present;
  for (const auto& r : report->registrations) {
    // A registration whose program is gone can't belong to another working program, so it doesn't
    // hold the repair back.
    if (r.exe_exists) present.emplace_back(r.command);
  }
  for (const auto& h : report->hooks) {
    const std::string run = sh_program(h.command);
    if (run.empty()) continue;
    std::error_code ec;
    // A bare name counts as present without a lookup. Since ours compares whole paths, a bare
    // `quillvane` doesn't match an absolute `program` or `own`, and so stops the repair.
    if (run.find('/') == std::string::npos || fs::exists(run, ec)) present.emplace_back(run);
  }
  // A connection the person pointed at another program is theirs: left alone.
  for (const auto& p : present) {
    // One foreign program stops the whole repair; an empty list passes, as when each registered
    // program has vanished.
    if (!ours(p, program, own)) return false;
  }
  auto repaired = repair_agents(program);
  if (!repaired) {
    notice("couldn't repair Claude Code's connection: " + repaired.error());
    return false;
  }
  notice("repaired Claude Code's connection through " + program.string());
  return true;
}

}  // namespace qv::desktop
