// The init wizard.
#include "cli/init.h"

#include <unistd.h>

#include <cstdlib>

#include "agents/harness/connect.h"
#include "agents/harness/summary.h"
#include "cli/agent_program.h"
#include "cli/banner.h"
#include "cli/colour.h"
#include "cli/model.h"
#include "cli/output.h"
#include "core/embed/download.h"
#include "core/embed/embedder.h"
#include "core/folders.h"
#include "dictation/model.h"

namespace qv::cli {
namespace fs = std::filesystem;

namespace {

using harness::Harness;

// The search model's download drawn with the kit.
class KitModelReporter final : public SearchModelReporter {
 public:
  explicit KitModelReporter(fs::path home) : home_(std::move(home)) {}
  void progress(std::uint64_t stored, std::uint64_t total) override {
    clack::progress("Downloading the search model", stored, total);
  }
  // A model that was already there gets the same closing line as one just downloaded.
  Outcome already(const fs::path& folder) override { return ready(folder); }
  Outcome ready(const fs::path& folder) override {
    // The progress display is cleared first, so the note doesn't land on top of it.
    clack::clear_line();
    clack::note_line("Search model ready", tilde_path(folder, home_));
    return {};
  }
  void stopped() override { clack::clear_line(); }

 private:
  fs::path home_;
};

// The separator goes in only once `out` holds something: {"memory tools", "skills"} gives "memory
// tools, skills", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Without questions: the folder given (else the default cortex), the installed harnesses (none
// with --no-connect), the summary on standard output.
Outcome init_quietly(const lib::Paths& paths, const args::InitArgs& args, bool colour) {
  // With --no-connect the plan keeps its default value, and connect still runs to set up the
  // cortex.
  harness::ConnectPlan plan;
  if (!args.no_connect) plan = harness::installed_harnesses(paths.home);
  auto program = agent_program();
  if (!program) return std::unexpected(program.error());
  auto report = harness::connect(paths, *program, args.path, plan);
  if (!report) return std::unexpected(report.error());
  auto printed = print_stdout(harness::print_connect_summary(report.value(), colour,
                                                             [](bool on, int style, const std::string& text) {
                                                               return usage::paint_style(on, style, text);
                                                             }) +
                              "\n");
  if (!printed) return printed;
  // Checked after printing, so the person sees the whole summary even when a harness left
  // unconnected turns the result into a failure.
  if (auto missing = harness::unconnected(*report)) return failure(*missing);
  return {};
}

// Reports what connect did, one harness at a time. The memory tools decide whether a harness
// counts as connected: without them it gets a warning, the reason and, when there is one, the text
// for adding them by hand, even if its skills or hooks went in.
void summarise(const harness::ConnectReport& report, const fs::path& home) {
  clack::note_line("Cortex ready", tilde_path(report.cortex, home));
  for (const auto& c : report.connections) {
    std::vector<std::string> parts;
    if (c.server) parts.push_back("memory tools");
    if (c.skills) parts.push_back("skills");
    if (c.hooks) parts.push_back(c.harness == Harness::ClaudeCode ? "briefing and save reminder" : "briefing");
    // In this branch `parts` holds at least "memory tools", so the joined text is never empty.
    if (c.server) {
      clack::note_line(std::string(harness::label(c.harness)) + " connected", join(parts));
    } else {
      clack::warn(std::string(harness::label(c.harness)) + " isn't connected: its memory tools weren't added (" +
                  c.reason.value_or("no reason given") + "). Add them yourself:");
      if (c.manual) clack::bar_text(*c.manual);
    }
    if (c.skills_copied) clack::warn("Its skills are copies; a link to ~/.agents/skills couldn't be made.");
    if (c.note) clack::warn(*c.note);
  }
  if (report.skills_folder) {
    clack::note_line("Skills installed", tilde_path(*report.skills_folder, home) + ", for every agent that reads it");
  }
}

// Fetches the model only when model_path doesn't report it present; either way it ends with the
// same "ready" line. Without a folder for the models it fails before any download.
Outcome download_dictation_model(const fs::path& home) {
  auto folder = dictation_models_folder();
  if (!folder) return failure("no folder for Quillvane's data");
  const auto model = dictation::model_path(*folder);
  if (!model.present) {
    // The host comes from the same environment options as the search model's download, and it is
    // used both to pick the speech model and to fetch it.
    const std::string host = embed::download_options_from_env().host;
    auto done = dictation::download_model(
        *folder, model.path,
        [](std::uint64_t got, std::uint64_t of) { clack::progress("Downloading the dictation model", got, of); },
        host, dictation::speech_model(host));
    if (!done) {
      clack::clear_line();
      // The download's own message becomes the first cause, followed by its deeper causes, so the
      // printed failure runs from the general to the specific.
      std::vector<std::string> causes{done.error().message};
      causes.insert(causes.end(), done.error().causes.begin(), done.error().causes.end());
      return failure("downloading the dictation model", causes);
    }
  }
  clack::clear_line();
  clack::note_line("Dictation model ready", tilde_path(*folder, home));
  return {};
}

// Asks every question before connect makes the first change. Each prompt has three outcomes: an
// error is passed on, no answer ends the wizard with success and nothing connected, and a value
// moves it forward. A new question belongs above the connect call to keep this so.
Outcome wizard(const lib::Paths& paths, bool colour) {
  term::Terminal::standard().set_colour(colour);
  clack::banner();
  clack::intro("quillvane init");

  // Looked up before the first prompt, so a failure here ends the wizard even if the current
  // folder could have been offered.
  auto suggested = core::default_cortex();
  if (!suggested) return std::unexpected(Failure::from(suggested.error()));
  const std::string question = "Where should your cortex be?";
  std::optional<std::string> folder;
  if (auto here = offered_folder(paths.home)) {
    auto where = clack::select(question, {{"This folder", here->string()}, {"Another folder…", std::nullopt}}, 0);
    if (!where) return std::unexpected(where.error());
    if (!*where) return {};
    // Index 0 is "This folder", the first choice in the list above; any other index asks for a
    // typed path. Reordering the choices means changing this test.
    if (**where == 0) {
      folder = here->string();
    } else {
      auto typed = clack::text("Folder for the cortex", suggested->string());
      if (!typed) return std::unexpected(typed.error());
      if (!*typed) return {};
      folder = **typed;
    }
  } else {
    auto typed = clack::text(question, suggested->string());
    if (!typed) return std::unexpected(typed.error());
    if (!*typed) return {};
    folder = **typed;
  }

  // `all`, `installed` and the choices share one order, so an index that multiselect returns picks
  // the right harness from `all`.
  const std::vector<Harness> all(harness::kHarnesses.begin(), harness::kHarnesses.end());
  std::vector<bool> installed;
  for (Harness h : all) installed.push_back(harness::is_installed(h, paths.home));
  const clack::AlwaysIncluded universal{"Universal skills (~/.agents/skills)",
                                        {"Amp", "Cline", "Codex", "Cursor", "Droid", "fx", "Gemini CLI",
                                         "GitHub Copilot", "Kilo Code", "Kimi Code CLI", "OpenCode", "Pi", "Warp",
                                         "Zed"},
                                        8};
  auto chosen = clack::multiselect("Which AI harnesses do you want to connect?", universal,
                                   harness_choices(all, paths.home), installed);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return {};
  harness::ConnectPlan plan;
  for (std::size_t i : **chosen) plan.harnesses.push_back(all[i]);

  // Skills and hooks belong to a harness, so with none chosen both questions are left out and the
  // plan keeps its defaults.
  if (!plan.harnesses.empty()) {
    auto skills = confirm_or_skip("Install the skills? (recommended)", "Install: /quillvane-save, and how to search memory",
                                  "agents still have the memory tools");
    if (!skills) return std::unexpected(skills.error());
    if (!*skills) return {};
    // Skip is an answer and lets the wizard go on, unlike Escape, which has already returned
    // above.
    plan.skills = **skills == Confirm::Yes;
    auto hooks = confirm_or_skip("Install the hooks? (optional, helps a lot)",
                                 "Install: the briefing at session start, and a reminder to save where the harness allows it",
                                 "agents call wake_up themselves");
    if (!hooks) return std::unexpected(hooks.error());
    if (!*hooks) return {};
    plan.hooks = **hooks == Confirm::Yes;
  }

  const auto embedder = embed::embedder_from_env();
  bool search_model = false;
  if (embedder && embed::find_model_files(embed::model_dir())) {
    auto asked = confirm_or_skip("Download the search model? (about 220 MB)", "Download now: search by meaning from the start",
                                 "the engine fetches it when it first needs it");
    if (!asked) return std::unexpected(asked.error());
    if (!*asked) return {};
    search_model = **asked == Confirm::Yes;
  }
  bool dictation_model = false;
  // Asked only when there is a folder for the models and the model isn't in it yet.
  if (auto models = dictation_models_folder(); models && !dictation::model_path(*models).present) {
    auto asked = confirm_or_skip("Download the dictation model? (about 190 MB)", "Download now: for dictation in the app",
                                 "the app offers it when you first dictate");
    if (!asked) return std::unexpected(asked.error());
    if (!*asked) return {};
    dictation_model = **asked == Confirm::Yes;
  }

  auto program = agent_program();
  if (!program) return std::unexpected(program.error());
  // The first step that changes anything, using the answers collected above. An error here returns
  // before either download starts.
  auto report = harness::connect(paths, *program, fs::path(*folder), plan);
  if (!report) return std::unexpected(report.error());
  summarise(*report, paths.home);

  // Downloads come after connecting, so a failed one leaves the agents connected. A failed search
  // model download also returns before the dictation model is tried.
  if (search_model) {
    KitModelReporter reporter(paths.home);
    if (auto fetched = download_search_model(embed::model_dir(), embedder, reporter); !fetched) return fetched;
  }
  if (dictation_model) {
    if (auto fetched = download_dictation_model(paths.home); !fetched) return fetched;
  }
  // Left until after the downloads, so one harness that couldn't be connected doesn't hold them
  // back; the command still ends as a failure.
  if (auto missing = harness::unconnected(*report)) return failure(*missing);
  if (report->connections.empty()) {
    clack::step("Your cortex is ready.", "Connect an agent any time: run quillvane init again, or quillvane setup <harness>.");
  } else {
    clack::step("Your agents now remember.", "Every new session starts with what you decided, what you learned, and why.");
  }
  return {};
}

}  // namespace

Outcome init(const args::InitArgs& args) {
  auto paths = lib::Paths::discover();
  if (!paths) return std::unexpected(Failure::from(paths.error()));
  // Questions need a terminal at both ends and none of the three arguments. `quillvane init
  // ~/notes` typed in a terminal therefore runs quietly, as does a run with its output piped.
  const bool asks = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && !args.path && !args.no_connect && !args.yes;
  const bool colour = stdout_colour_choice() != ColourChoice::never;
  return asks ? wizard(*paths, colour) : init_quietly(*paths, args, colour);
}

// Keeps three results apart: Yes for index 0, Skip for index 1, and an empty optional when the
// person leaves the prompt. Callers must test the optional before comparing its value.
std::expected<std::optional<Confirm>, Failure> confirm_or_skip(std::string_view question, std::string_view label,
                                                               std::string_view skip_hint) {
  auto chosen = clack::select(question, {{std::string(label), std::nullopt}, {"Skip", std::string(skip_hint)}}, 0);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::nullopt;
  return **chosen == 0 ? Confirm::Yes : Confirm::Skip;
}

std::vector<clack::Choice> harness_choices(const std::vector<Harness>& harnesses, const fs::path& home) {
  std::vector<clack::Choice> out;
  for (Harness h : harnesses) {
    // Claude Code's folder is written out here, while the others use their registry name after the
    // dot. A missing Claude Code shows "~/.claude, not found".
    std::string folder = "~/." + std::string(h == Harness::ClaudeCode ? "claude" : harness::name(h));
    if (!harness::is_installed(h, home)) folder += ", not found";
    out.push_back({std::string(harness::label(h)), folder});
  }
  return out;
}

std::string tilde_path(const fs::path& path, const fs::path& home) {
  if (!home.empty() && path.is_absolute() && home.is_absolute()) {
    // Works on the text of the paths alone, so links aren't followed. With home /home/a,
    // /home/a/notes gives "notes" and is shown as "~/notes", while /home/ab gives "../ab" and
    // stays whole.
    const fs::path rel = path.lexically_normal().lexically_relative(home.lexically_normal());
    if (rel == ".") return "~";
    if (!rel.empty() && *rel.begin() != "..") return "~/" + rel.string();
  }
  return path.string();
}

std::optional<fs::path> offered_folder(const std::optional<fs::path>& home) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  // An unreadable current folder is treated like a root: nothing is offered, and the wizard asks
  // for a typed path.
  if (ec || here == here.root_path() || !here.has_parent_path()) return std::nullopt;
  if (home) {
    const fs::path a = fs::weakly_canonical(here, ec);
    std::error_code ec2;
    const fs::path b = fs::weakly_canonical(*home, ec2);
    // Resolved paths are compared so that a link to the home folder counts as home too. Each
    // resolution has its own error code; if either fails, the comparison falls back to the
    // normalised text.
    if ((!ec && !ec2) ? a == b : here.lexically_normal() == home->lexically_normal()) return std::nullopt;
  }
  if (const char* system_root = std::getenv("SystemRoot")) {
    // The folder itself gives "." and one below it gives a plain name, so both are refused. A path
    // that starts with ".." lies outside and passes.
    const fs::path rel = here.lexically_relative(fs::path(system_root));
    if (!rel.empty() && *rel.begin() != "..") return std::nullopt;
  }
  // Being set is enough: the value isn't read, so even an empty variable stops the offer.
  if (std::getenv("QUILLVANE_CORTEX")) return std::nullopt;
  return here;
}

}  // namespace qv::cli
