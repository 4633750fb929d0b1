/*
 * Installs the running program in the bin folder and tells the person what to do next. The order
 * matters: the data folder is made before the program is placed, and PATH changes only once the
 * program is there. Each step returns its failure at once, and nothing done earlier is undone. The
 * closing message is drawn in a terminal and is plain text otherwise.
 */
#include "cli/install_command.h"

#include <unistd.h>

#include "agents/state/version.h"
#include "agents/update/install.h"
#include "cli/agent_program.h"
#include "cli/banner.h"
#include "cli/clack.h"
#include "cli/colour.h"
#include "cli/output.h"
#include "core/folders.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPathNote = "open a new terminal to use quillvane and qil";
constexpr const char* kNext = "Next: run quillvane init, ideally in your notes folder, and your agents remember.";

// The path with the home folder shown as "~" when it lies below it.
std::string tilde_path(const fs::path& path, const fs::path& home) {
  // Purely textual, with no normalising. An empty result means the two paths can't be related, and
  // it must be tested before the first element is read.
  const auto rel = path.lexically_relative(home);
  if (rel.empty() || *rel.begin() == "..") return path.string();
  return rel == "." ? "~" : "~/" + rel.string();
}

}  // namespace

Outcome install_command(const args::InstallArgs& args) {
  const auto own = own_program();
  if (!own) return std::unexpected(own.error());
  const fs::path& program = *own;
  const auto bin = install::bin_folder();
  if (!bin) return failure("there's no data folder to install in");
  // The data folder holds the host's token too: made private when this command makes it.
  if (auto made = core::ensure_data_dir(); !made) return failure(made.error().message());
  // Without --force, a newer installed version is kept and comes back in `kept`. The command then
  // stops before PATH is touched.
  auto placed = install::install_program(program, *bin, !args.force);
  if (!placed) return failure("installing quillvane in " + bin->string(), {placed.error().message});
  if (placed->kept)
    return failure("quillvane " + *placed->kept + " is already installed in " + bin->string() +
                   ", newer than this one (" + std::string(lib::kVersion) +
                   "). Nothing changed; quillvane install --force puts this one in its place.");
  const fs::path& installed = placed->path;
  // A failure here leaves the installed program in place.
  if (!args.no_path) {
    if (auto on_path = install::add_to_user_path(installed); !on_path)
      return failure("putting " + bin->string() + " on PATH", {on_path.error().message});
  }

  // Input and output must both be terminals for the drawn message; a pipe at either end gets the
  // text below.
  if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    auto home = core::home_dir();
    if (!home) return failure(home.error().message());
    clack::banner();
    clack::note_line("Installed", tilde_path(installed, *home) + " (and qil beside it)");
    if (!args.no_path) clack::note_line("On your PATH", kPathNote);
    clack::step("quillvane is installed.", kNext);
    return {};
  }
  const bool colour = stdout_colour_choice() != ColourChoice::never;
  std::string text = "Installed " + usage::paint(colour, Tone::Strong, installed.string()) + " " +
                     usage::paint(colour, Tone::Dim, "(and qil beside it)") + "\n";
  if (!args.no_path) text += std::string("On your PATH: ") + kPathNote + ".\n";
  text += std::string(kNext) + "\n";
  return print_stdout(text);
}

}  // namespace qv::cli
